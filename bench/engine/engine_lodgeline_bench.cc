// Script engine throughput against the real claims interface: the same long script as
// engine_bench, run through LodgelineC and the simulated claims client in a Java runtime in
// this process, against the same claims calls made directly in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "kolengine/execute_object.h"
#include "kolengine/java_settings.h"
#include "lodgeline/lodgeline.h"
#include "platform/paths.h"
#include "script_timing.h"

namespace {

constexpr int kBlocks = 100;  // each block is 5 lines, 4 of them claims calls

// Names may hold letters only.
std::string FamilyName(int i) { return "Smith-" + std::string(1, static_cast<char>('a' + i % 26)); }

kol::LineList LongScript() {
  kol::LineList lines;
  for (int i = 0; i < kBlocks; ++i) {
    const std::string n = std::to_string(100 + i);
    lines.push_back("setPCClaimElement,0,,,PatientFamilyName,\"" + FamilyName(i) + "\"");
    lines.push_back("getPCClaimElement,0,NAME,,PatientFamilyName,#,100");
    lines.push_back("setServiceElement,0,,,C001,ChargeAmount," + n);
    lines.push_back("getServiceElement,0,CHARGE,,C001,ChargeAmount,#,100");
    lines.push_back("IFTHEN,,,,NAME,in,Smith");
  }
  return lines;
}

void ClaimsCallsAlone(int session) {
  char out[1025];
  for (int i = 0; i < kBlocks; ++i) {
    const std::string n = std::to_string(100 + i);
    const std::string name = FamilyName(i);
    benchmark::DoNotOptimize(setPCClaimElement(session, "PatientFamilyName", name.c_str()));
    benchmark::DoNotOptimize(getPCClaimElement(session, "PatientFamilyName", out, 100));
    benchmark::DoNotOptimize(setServiceElement(session, "C001", "ChargeAmount", n.c_str()));
    benchmark::DoNotOptimize(getServiceElement(session, "C001", "ChargeAmount", out, 100));
  }
}

void BM_ScriptAgainstRealClaimsCalls(benchmark::State& state) {
  kol::ApplyDefaultJarFolder(vor::platform::ProgramFolder());
  const int loaded = loadLodgeline();
  if (loaded != 0 && loaded != LODGE_RC_ALREADY_LOADED) {
    state.SkipWithError("loadLodgeline failed (is the simulated client's jar built?)");
    return;
  }
  const vorbench::ScratchFolder store("engine-bench-store");
  int session = 0;
  if (createSessionLodgeline(&session, store.path().c_str(), "bench") != 0 ||
      createPCClaim(session, "PCInteractiveClaim") != 0 || createPCVoucher(session, "01") != 0 ||
      createService(session, "01", "C001") != 0) {
    state.SkipWithError("the claim to work on could not be made");
    return;
  }

  TimeScriptAgainstCalls(state, vor::platform::ProgramFolder() + "kavonline_function_calls.txt",
                         session, LongScript(), [session] { ClaimsCallsAlone(session); });
  destroySessionLodgeline(session, 1);
}
BENCHMARK(BM_ScriptAgainstRealClaimsCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
