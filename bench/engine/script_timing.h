// The timing loop both engine benchmarks share: a claim script run through a fresh interpreter
// per iteration, then the same claims calls made directly, each iteration timing both.
#ifndef VOR_BENCH_ENGINE_SCRIPT_TIMING_H_
#define VOR_BENCH_ENGINE_SCRIPT_TIMING_H_

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "kolengine/execute_object.h"
#include "kolengine/program_log.h"
#include "kolengine/text_lines.h"
#include "line_cost_counters.h"

// Runs `script` on claims session `session` with the function list at `function_list` (program
// log off, no pause per line), then `calls_alone()`, once per iteration. The script's time is
// the iteration's manual time; the counters of ReportLineCosts follow. Stops with an error at
// the first run that does not complete. Does not make or end the session.
template <typename CallsAlone>
void TimeScriptAgainstCalls(benchmark::State& state, const std::string& function_list, int session,
                            const kol::LineList& script, CallsAlone calls_alone) {
  kol::ProgramLog log;
  log.Configure(false, "");
  kol::ScriptContext context;
  context.functions.Load(function_list);
  context.log = &log;
  context.switches.pause_per_line = false;  // test-only setting
  const double lines = static_cast<double>(script.size());

  double engine_seconds = 0;
  double calls_seconds = 0;
  for (auto _ : state) {
    kol::TKOLExecuteObject interpreter(context);
    interpreter.Reset();
    interpreter.SessionId = session;
    kol::LineList run = script;
    const auto t0 = std::chrono::steady_clock::now();
    const bool completed = interpreter.Execute(run);
    const auto t1 = std::chrono::steady_clock::now();
    calls_alone();
    const auto t2 = std::chrono::steady_clock::now();
    if (!completed) {
      state.SkipWithError(("the script did not complete: " + kol::ListText(run)).c_str());
      break;
    }
    const double engine = std::chrono::duration<double>(t1 - t0).count();
    engine_seconds += engine;
    calls_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(engine);
  }
  ReportLineCosts(state, lines, engine_seconds, calls_seconds);
}

#endif  // VOR_BENCH_ENGINE_SCRIPT_TIMING_H_
