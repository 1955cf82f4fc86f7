// Script engine throughput: a long claim script run through the interpreter (the per-line
// pause switched off), against the same claims calls made directly on the LodgelineC test
// double in the same run. The engine's own cost per line is the difference, per line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kolengine/execute_object.h"
#include "lodgeline/lodgeline.h"
#include "lodgeline_double.h"
#include "script_timing.h"

namespace {

constexpr int kBlocks = 200;  // each block is 5 lines, 4 of them claims calls

std::string ExamplesFolder() {
  const char* dir = std::getenv("KOL_EXAMPLES_DIR");
  return std::string(dir ? dir : KOL_DEFAULT_EXAMPLES_DIR) + "/";
}

kol::LineList LongScript() {
  kol::LineList lines;
  for (int i = 0; i < kBlocks; ++i) {
    const std::string n = std::to_string(i);
    lines.push_back("setPCClaimElement,0,,,PatientFamilyName,\"Smith, " + n + "\"");
    lines.push_back("getPCClaimElement,0,NAME,,PatientFamilyName,#,100");
    lines.push_back("setServiceElement,0;9225,,,C001,ChargeAmount," + n);
    lines.push_back("getReportElement,0;9205,ITEM,,ItemNum,#");
    lines.push_back("IFTHEN,,,,NAME,in,Smith");
  }
  return lines;
}

// The same claims calls as the script makes, made directly.
void ClaimsCallsAlone() {
  char out[1025];
  for (int i = 0; i < kBlocks; ++i) {
    const std::string value = "Smith, " + std::to_string(i);
    const std::string charge = std::to_string(i);
    benchmark::DoNotOptimize(setPCClaimElement(12345, "PatientFamilyName", value.c_str()));
    benchmark::DoNotOptimize(getPCClaimElement(12345, "PatientFamilyName", out, 100));
    benchmark::DoNotOptimize(setServiceElement(12345, "C001", "ChargeAmount", charge.c_str()));
    benchmark::DoNotOptimize(getReportElement(12345, "ItemNum", out, 1024));
  }
}

void BM_ScriptAgainstClaimsCalls(benchmark::State& state) {
  lodgeline_double::Reset();
  lodgeline_double::SetRecording(false);
  lodgeline_double::SetAnswer("getPCClaimElement", {0, "Smith, J", 0});
  lodgeline_double::SetAnswer("getReportElement", {0, "23", 0});

  TimeScriptAgainstCalls(state, ExamplesFolder() + "kavonline_function_calls.txt", 12345,
                         LongScript(), ClaimsCallsAlone);
}
BENCHMARK(BM_ScriptAgainstClaimsCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
