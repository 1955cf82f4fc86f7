// Whole-process figures of the script programs, each against a bare Java runtime start
// measured in the same run:
//
//  - BM_RunnerOwnCost: one wrnkolrun run of a 20-line claim script (session, claim, voucher,
//    service, read back; with submit:1 also submitted and assessed) beside "java -version".
//    Counters: the runner's time, the bare start, their ratio and the runner's own cost
//    beyond the Java start (target for submit:0, where no signing is involved: under 500 ms).
//  - BM_RunnerSealedClaim: the same claim with the practice's crypto store (signed and
//    enveloped through the PKI library's natives), with where its time goes (see there).
//  - BM_ServiceDropToResponse: scripts dropped one by one into a running wrnkolsvc; the time
//    from the drop (a rename into the folder) to its response file. Counters: median and 95th
//    percentile, and their ratio to the bare Java start.
//  - BM_ServiceThroughput: a burst of scripts dropped at once; scripts answered per minute.
//
// The programs run from the build (build/bin) with a program folder of their own, as the
// end-to-end tests run them.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../../script/console/tests/installation.h"
#include "../../script/console/tests/sample_scripts.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace vor::script {
namespace {

using testing::ChildProcess;
using testing::RunProcess;
using testing::TestInstallation;
using testing::WaitUntil;
using testing::WriteFile;

constexpr const char* kJava = "/usr/bin/java";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of one run of a program in the installation's root; throws when it fails.
double TimedRun(const std::vector<std::string>& argv, const testing::EnvironmentChanges& env,
                const TestInstallation& inst) {
  auto start = Clock::now();
  testing::ProcessResult result = RunProcess(argv, env, inst.root(), inst.root());
  double took = Seconds(Clock::now() - start);
  if (result.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
  return took;
}

double TimedRun(const std::vector<std::string>& argv, const TestInstallation& inst) {
  return TimedRun(argv, inst.Environment(), inst);
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double BareJavaStart(const TestInstallation& inst) {
  return TimedRun({kJava, "-Xshare:auto", "-version"}, inst);
}

// `script_kind` 0: the 20-line claim-building script; 1: the 20-line claim script that also
// submits (adds the simulated client's signing and sending).
void BM_RunnerOwnCost(benchmark::State& state) {
  const bool submit = state.range(0) == 1;
  TestInstallation inst("bench-runner");
  const std::string store = inst.root() + "store";
  fs::create_directories(store);
  const std::string script = inst.root() + "claim.klf";
  std::vector<double> runner_times, java_times;
  BareJavaStart(inst);  // warm the file cache for both
  for (auto _ : state) {
    WriteFile(script, submit ? testing::ClaimScript(store) : testing::ClaimBuildingScript(store));
    const double runner =
        TimedRun({testing::BuiltProgramFolder() + "wrnkolrun", script, inst.root(), "/k"}, inst);
    const double java = BareJavaStart(inst);
    runner_times.push_back(runner);
    java_times.push_back(java);
    state.SetIterationTime(runner);
  }
  // A run that did not lodge what it should would make a meaningless figure.
  const std::string expected = submit ? testing::kClaimScriptOutput : testing::kClaimBuildingOutput;
  if (testing::ReadFile(inst.root() + "claim.resp").find(expected) == std::string::npos) {
    state.SkipWithError("the script did not run as expected");
    return;
  }
  const double runner = Percentile(runner_times, 0.5);
  const double java = Percentile(java_times, 0.5);
  state.counters["runner_ms"] = runner * 1000;
  state.counters["bare_jvm_ms"] = java * 1000;
  state.counters["runner_over_jvm"] = runner / java;
  state.counters["own_cost_ms"] = (runner - java) * 1000;  // target: under 500
}
BENCHMARK(BM_RunnerOwnCost)
    ->ArgName("submit")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// The sample claim (ClaimScript) lodged by wrnkolrun with the practice's crypto store, as a
// practice runs it: the store made from a PKI of the openssl tool (jni/tools/make-pki) through
// createCryptoStore, so the session opens it and the transmission is signed and enveloped by the
// PKI library through its Java natives. Both diagnostic logs are off, as in an installation.
//
// Each iteration times five runs, so that every figure and its baseline share the same moment:
//   bare_jvm     java -version
//   one_line     wrnkolrun with a one-line script: the runner, the hosted runtime, the client
//   paced        a 20-line script of comments and one PRINTF: one_line + the pause before each
//                line and the line handling (as many lines as the claim script)
//   claim        the claim script with a store folder without a crypto store (simulated
//                signature only)
//   sealed       the claim script with the crypto store
// Counters (medians, ms): the five times; sealed_over_jvm (the target: at most 2.5); and where
// the sealed run goes: host_start = one_line - bare_jvm, pacing = paced - one_line,
// claim_work = claim - paced, sealing = sealed - claim.
class SealedClaimInstallation {
 public:
  SealedClaimInstallation() : inst_("bench-sealed") {
    inst_.WriteSetup({}, {"LOGGING=no"});
    env_ = inst_.Environment();
    env_["lodge_api_log"] = std::nullopt;
    sealed_store_ = inst_.root() + "practice";
    plain_store_ = inst_.root() + "plain";
    fs::create_directories(sealed_store_);
    fs::create_directories(plain_store_);
    MakeCryptoStore();
    WriteFile(Script("one"), "PRINTF,,,,\"one line\"\r\n");
    std::string paced;
    for (int line = 1; line < 20; ++line) paced += "# line " + std::to_string(line) + "\r\n";
    WriteFile(Script("paced"), paced + "PRINTF,,,,\"twenty lines\"\r\n");
    WriteFile(Script("claim"), testing::ClaimScript(plain_store_));
    WriteFile(Script("sealed"), testing::ClaimScript(sealed_store_));
  }

  std::string Script(const std::string& base) const { return inst_.root() + base + ".klf"; }
  std::string Response(const std::string& base) const {
    return testing::ReadFile(inst_.root() + base + ".resp");
  }
  const std::string& sealed_store() const { return sealed_store_; }

  // Wall time of one run of the program; throws when it fails.
  double Time(const std::vector<std::string>& argv) const { return TimedRun(argv, env_, inst_); }
  double Runner(const std::string& base) const {
    return Time({testing::BuiltProgramFolder() + "wrnkolrun", Script(base), inst_.root(), "/k"});
  }

 private:
  void MakeCryptoStore() {
    std::random_device random;
    char pass[25];
    std::snprintf(pass, sizeof pass, "%08x%08x%08x", random(), random(), random());
    testing::EnvironmentChanges pki_env = env_;
    pki_env["VOR_PKI_PASS"] = std::string(pass);
    const std::string pki = inst_.root() + "pki/";
    testing::ProcessResult made =
        RunProcess({VOR_MAKE_PKI, pki}, pki_env, inst_.root(), inst_.root());
    if (made.exit_code != 0) throw std::runtime_error("make-pki failed: " + made.err);
    WriteFile(Script("create"), "SET,,A,,\"" + pki +
                                    "facility-sign.p12\"\r\n"
                                    "SET,,B,,\"" +
                                    pki +
                                    "facility-crypt.p12\"\r\n"
                                    "SET,,C,,\"" +
                                    pki +
                                    "root.pem\"\r\n"
                                    "SET,,D,,\"" +
                                    pki +
                                    "agency-sign.pem\"\r\n"
                                    "SET,,E,,\"" +
                                    pki +
                                    "agency-crypt.pem\"\r\n"
                                    "SET,,F,,#" +
                                    pass +
                                    "\r\n"
                                    "SET,,G,,\"" +
                                    sealed_store_ +
                                    "\"\r\n"
                                    "SET,,H,,#practice-secret\r\n"
                                    "createCryptoStore,0,,,A,B,C,D,E,F,G,H\r\n");
    Runner("create");
    if (!fs::exists(sealed_store_ + "/lodgeline.vst")) {
      throw std::runtime_error("createCryptoStore made no store: " + Response("create"));
    }
  }

  TestInstallation inst_;
  testing::EnvironmentChanges env_;
  std::string sealed_store_;
  std::string plain_store_;
};

void BM_RunnerSealedClaim(benchmark::State& state) {
  SealedClaimInstallation inst;
  const std::vector<std::string> kinds = {"bare_jvm", "one_line", "paced", "claim", "sealed"};
  std::map<std::string, std::vector<double>> times;
  inst.Time({kJava, "-Xshare:auto", "-version"});  // warm the file cache
  inst.Runner("sealed");
  int round = 0;
  for (auto _ : state) {
    // A different kind goes first in each round, so that none always runs on a cold cache.
    for (size_t i = 0; i < kinds.size(); ++i) {
      const std::string& kind = kinds[(i + static_cast<size_t>(round)) % kinds.size()];
      const double took = kind == "bare_jvm"   ? inst.Time({kJava, "-Xshare:auto", "-version"})
                          : kind == "one_line" ? inst.Runner("one")
                                               : inst.Runner(kind);
      times[kind].push_back(took);
      if (kind == "sealed") state.SetIterationTime(took);
    }
    ++round;
  }
  // A figure of runs that did not lodge and seal would mean nothing.
  const bool lodged =
      inst.Response("claim").find(testing::kClaimScriptOutput) != std::string::npos &&
      inst.Response("sealed").find(testing::kClaimScriptOutput) != std::string::npos;
  bool sealed = false;
  for (const auto& entry : fs::directory_iterator(inst.sealed_store() + "/outbox")) {
    if (entry.path().extension() == ".eml") sealed = true;
  }
  if (!lodged || !sealed) {
    state.SkipWithError("the claim was not lodged, or not sealed");
    return;
  }
  std::map<std::string, double> median;
  for (const std::string& kind : kinds) median[kind] = Percentile(times[kind], 0.5) * 1000;
  for (const std::string& kind : kinds) state.counters[kind + "_ms"] = median[kind];
  state.counters["sealed_over_jvm"] = median["sealed"] / median["bare_jvm"];
  state.counters["host_start_ms"] = median["one_line"] - median["bare_jvm"];
  state.counters["pacing_ms"] = median["paced"] - median["one_line"];
  state.counters["claim_work_ms"] = median["claim"] - median["paced"];
  state.counters["sealing_ms"] = median["sealed"] - median["claim"];
}
BENCHMARK(BM_RunnerSealedClaim)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// A running service on its own installation.
class RunningService {
 public:
  RunningService() : inst_("bench-service") {
    inst_.WriteSetup({"LOGGING=no", "FILESPERCYCLE=100"}, {"LOGGING=no"});
    staging_ = inst_.root() + "staging/";
    fs::create_directories(staging_);
    service_ = inst_.StartService();
    // Running once the key request is there.
    WaitUntil([&] { return !testing::ListNames(inst_.ResponseDir()).empty(); },
              std::chrono::seconds(30));
  }
  ~RunningService() {
    service_->Signal(SIGTERM);
    service_->Wait(std::chrono::seconds(60));
  }
  // Drops a script (written elsewhere, renamed in) and returns the time of the drop.
  Clock::time_point Drop(const std::string& base) {
    WriteFile(staging_ + base + ".klf", "PRINTF,,,,\"answer %s\",\"" + base + "\"\r\n");
    auto when = Clock::now();
    fs::rename(staging_ + base + ".klf", inst_.LinkDir() + base + ".klf");
    return when;
  }
  bool Answered(const std::string& base) const {
    return fs::exists(inst_.ResponseDir() + base + ".resp");
  }
  const TestInstallation& installation() const { return inst_; }

 private:
  TestInstallation inst_;
  std::string staging_;
  std::unique_ptr<ChildProcess> service_;
};

void BM_ServiceDropToResponse(benchmark::State& state) {
  RunningService service;
  std::vector<double> latencies;
  int next = 0;
  for (auto _ : state) {
    const std::string base = "one" + std::to_string(next++);
    auto dropped = service.Drop(base);
    // Polled every millisecond, so the figure is not rounded up to a coarse poll.
    while (!service.Answered(base)) {
      if (Clock::now() - dropped > std::chrono::seconds(60)) {
        state.SkipWithError("no response within 60 s");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took = Seconds(Clock::now() - dropped);
    latencies.push_back(took);
    state.SetIterationTime(took);
  }
  const double java = BareJavaStart(service.installation());
  const double median = Percentile(latencies, 0.5);
  const double p95 = Percentile(latencies, 0.95);
  state.counters["median_ms"] = median * 1000;
  state.counters["p95_ms"] = p95 * 1000;
  state.counters["bare_jvm_ms"] = java * 1000;
  state.counters["median_over_jvm"] = median / java;
}
BENCHMARK(BM_ServiceDropToResponse)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ServiceThroughput(benchmark::State& state) {
  const int burst = static_cast<int>(state.range(0));
  RunningService service;
  int round = 0;
  double scripts_per_minute = 0;
  for (auto _ : state) {
    std::vector<std::string> names;
    for (int i = 0; i < burst; ++i) {
      names.push_back("r" + std::to_string(round) + "_" + std::to_string(i));
    }
    auto start = Clock::now();
    for (const std::string& base : names) service.Drop(base);
    bool all = WaitUntil(
        [&] {
          return std::all_of(names.begin(), names.end(),
                             [&](const std::string& base) { return service.Answered(base); });
        },
        std::chrono::seconds(600));
    if (!all) {
      state.SkipWithError("not every script was answered");
      return;
    }
    const double took = Seconds(Clock::now() - start);
    state.SetIterationTime(took);
    scripts_per_minute = burst * 60.0 / took;
    ++round;
  }
  const double java = BareJavaStart(service.installation());
  state.counters["scripts_per_minute"] = scripts_per_minute;
  state.counters["bare_jvm_starts_per_minute"] = 60.0 / java;
}
BENCHMARK(BM_ServiceThroughput)
    ->Arg(50)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vor::script

BENCHMARK_MAIN();
