// Counters both engine benchmarks report: the script's lines per second and the engine's own
// cost per line, i.e. the time of the whole script minus the time of its claims calls alone.
#ifndef VOR_BENCH_ENGINE_LINE_COST_COUNTERS_H_
#define VOR_BENCH_ENGINE_LINE_COST_COUNTERS_H_

#include <benchmark/benchmark.h>

// `engine_seconds` and `calls_seconds` are summed over all iterations of `lines` lines each.
inline void ReportLineCosts(benchmark::State& state, double lines, double engine_seconds,
                            double calls_seconds) {
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["lines_per_second"] = lines * n / engine_seconds;
  state.counters["engine_us_per_line"] = engine_seconds * 1e6 / (n * lines);
  state.counters["calls_alone_us_per_line"] = calls_seconds * 1e6 / (n * lines);
  state.counters["own_cost_us_per_line"] = (engine_seconds - calls_seconds) * 1e6 / (n * lines);
  state.counters["engine_to_calls_ratio"] = engine_seconds / calls_seconds;
}

#endif  // VOR_BENCH_ENGINE_LINE_COST_COUNTERS_H_
