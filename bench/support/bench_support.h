// Small pieces every benchmark needs: a scratch folder for its files, and the clocks and unit
// conversions its ratios are computed with. Nothing here depends on the project's libraries, so
// any benchmark can link it (target vor_bench_support).
#ifndef VOR_BENCH_SUPPORT_BENCH_SUPPORT_H_
#define VOR_BENCH_SUPPORT_BENCH_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace vorbench {

// A fresh folder "<$TMPDIR or /tmp>/<name>.XXXXXX", removed with everything in it when the
// object goes. Aborts the process if the folder cannot be made: a benchmark without its files
// has nothing to measure. Not copyable.
class ScratchFolder {
 public:
  // Whether the library's registry (the VOR_REGISTRY_DIR setting of this process) is pointed
  // at the folder, so a benchmark's stores and sessions leave the user's registry alone.
  enum class Registry { kLeave, kHere };

  explicit ScratchFolder(const char* name, Registry registry = Registry::kLeave);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // `path()` + "/" + `name`.
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A duration of any clock in seconds.
template <typename Rep, typename Period>
double Seconds(std::chrono::duration<Rep, Period> d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time used so far by the calling thread / by the whole process, in seconds.
double ThreadCpuSeconds();
double ProcessCpuSeconds();

// The calling thread's CPU time as a std::chrono clock, for benchmarks that time both sides on
// a busy machine: other processes' load does not count against either side.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCpuClock, duration>;
  static constexpr bool is_steady = true;
  static time_point now();
};

}  // namespace vorbench

#endif  // VOR_BENCH_SUPPORT_BENCH_SUPPORT_H_
