// The hot calls (VorIsCallSuccessful, VorGetAt, VorNext, VorRelease) through the exported
// functions, with the handle check and call guard, against the same loops calling the
// operations on the objects directly. Prints each checked/direct time ratio after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/list.h"
#include "core/result.h"
#include "vor/vor.h"

namespace {

// Each pair of benchmarks runs the same loop twice: once through the exported handle functions and
// once by calling the object methods on the pointers a `Fixture` hands out. `RatioReporter`
// records the per-iteration times of every run while the benchmarks execute. `main` then prints
// the ratios by pairing each `_Checked` run with the `_Direct` run of the same base name.
constexpr int kListSize = 256;

// One list of attributes, one result and one iterator, as a caller holds them.
class Fixture {
 public:
  Fixture() {
    list_ = MakeVor<VorList>(kVorTypeAttribute);
    // The list holds 256 attributes named "n", with values 0 to 255, so every index the loops
    // compute stays within it.
    for (int i = 0; i < kListSize; ++i) list_->AddFormattedAttribute("n", "%d", i);
    result_ = VorResult::Success();
    Restart();
  }
  ~Fixture() {
    // The iterator is a raw pointer outside any `VorRef`, so the fixture must release it itself.
    if (iterator_ != nullptr) iterator_->ReleaseOpen();
  }

  // A fresh iterator over the list (the old one released).
  void Restart() {
    // The previous iterator is released before it is replaced, so that repeated restarts do not
    // leave open objects behind.
    if (iterator_ != nullptr) iterator_->ReleaseOpen();
    iterator_ = list_->GetIterator();
  }

  VorBase* list() const { return list_.get(); }
  VorBase* result() const { return result_.get(); }
  VorBase* iterator() const { return iterator_; }

 private:
  VorRef<VorList> list_;
  VorRef<VorResult> result_;
  VorBase* iterator_ = nullptr;
};

void BM_IsCallSuccessful_Checked(benchmark::State& state) {
  Fixture f;
  const VorHandle result = f.result()->handle();
  for (auto _ : state) benchmark::DoNotOptimize(VorIsCallSuccessful(result));
}
void BM_IsCallSuccessful_Direct(benchmark::State& state) {
  Fixture f;
  VorBase* result = f.result();
  for (auto _ : state) benchmark::DoNotOptimize(result->IsCallSuccessful());
}

void BM_GetAtRelease_Checked(benchmark::State& state) {
  Fixture f;
  const VorHandle list = f.list()->handle();
  int index = 0;
  for (auto _ : state) {
    VorHandle element = VorGetAt(list, index);
    VorRelease(element);
    // Wrapping keeps `GetAt` in range: after index 255 the next iteration asks for 0 again.
    index = (index + 1) % kListSize;
  }
}
void BM_GetAtRelease_Direct(benchmark::State& state) {
  Fixture f;
  VorBase* list = f.list();
  int index = 0;
  for (auto _ : state) {
    VorBase* element = list->GetAt(index);
    element->ReleaseOpen();
    index = (index + 1) % kListSize;
  }
}

void BM_NextRelease_Checked(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // The handle is fetched anew each iteration because `Restart` replaces the iterator object.
    const VorHandle iterator = f.iterator()->handle();
    if (VorHasNext(iterator) != 1) {
      // Only the restart is kept out of the timing; the `HasNext` call that found the end is still
      // timed.
      state.PauseTiming();
      f.Restart();
      state.ResumeTiming();
      continue;
    }
    VorRelease(VorNext(iterator));
  }
}
void BM_NextRelease_Direct(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    VorBase* iterator = f.iterator();
    if (iterator->HasNext() != 1) {
      state.PauseTiming();
      f.Restart();
      state.ResumeTiming();
      continue;
    }
    iterator->Next()->ReleaseOpen();
  }
}

// The four calls as a caller mixes them when it walks a result's list.
void BM_Mixed_Checked(benchmark::State& state) {
  Fixture f;
  const VorHandle result = f.result()->handle();
  const VorHandle list = f.list()->handle();
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VorIsCallSuccessful(result));
    VorRelease(VorGetAt(list, index));
    const VorHandle iterator = f.iterator()->handle();
    // Here `Restart` is not paused, so its cost is timed. It happens once every 257 iterations
    // (256 `Next` calls, then one failed `HasNext`), the same in both variants, so the ratio stays
    // comparable.
    if (VorHasNext(iterator) == 1)
      VorRelease(VorNext(iterator));
    else
      f.Restart();
    index = (index + 1) % kListSize;
  }
}
void BM_Mixed_Direct(benchmark::State& state) {
  Fixture f;
  VorBase* result = f.result();
  VorBase* list = f.list();
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(result->IsCallSuccessful());
    list->GetAt(index)->ReleaseOpen();
    VorBase* iterator = f.iterator();
    if (iterator->HasNext() == 1)
      iterator->Next()->ReleaseOpen();
    else
      f.Restart();
    index = (index + 1) % kListSize;
  }
}

BENCHMARK(BM_IsCallSuccessful_Checked);
BENCHMARK(BM_IsCallSuccessful_Direct);
BENCHMARK(BM_GetAtRelease_Checked);
BENCHMARK(BM_GetAtRelease_Direct);
BENCHMARK(BM_NextRelease_Checked);
BENCHMARK(BM_NextRelease_Direct);
BENCHMARK(BM_Mixed_Checked);
BENCHMARK(BM_Mixed_Direct);

// Console output as usual, plus the time per iteration of every run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf(
        "\nHandle check cost, checked / direct per iteration (target <= 2.0):\n"
        "  %-20s %8s %8s   %s\n",
        "calls", "real", "cpu", "cpu ns checked vs direct");
    for (const auto& [name, checked] : times_) {
      const auto at = name.find("_Checked");
      if (at == std::string::npos) continue;
      const std::string base = name.substr(0, at);
      const auto direct = times_.find(base + "_Direct");
      // A pair is skipped when the `_Direct` run is missing or has a zero time, which would
      // otherwise divide by zero.
      if (direct == times_.end() || direct->second.real <= 0 || direct->second.cpu <= 0) continue;
      // `substr(3)` drops the "BM_" prefix, so "BM_Mixed_Checked" prints as "Mixed".
      std::printf("  %-20s %7.2fx %7.2fx   %.1f vs %.1f\n", base.substr(3).c_str(),
                  checked.real / direct->second.real, checked.cpu / direct->second.cpu, checked.cpu,
                  direct->second.cpu);
    }
  }

 private:
  // Real and CPU time per iteration for one benchmark run.
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios can only be printed after every benchmark has run, since the map is filled during
  // `RunSpecifiedBenchmarks`.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
