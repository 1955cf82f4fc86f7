/*
 * Makes and removes the benchmarks' scratch folders and reads the thread and process CPU clocks
 * through clock_gettime.
 */
#include "bench_support.h"

#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vorbench {

ScratchFolder::ScratchFolder(const char* name, Registry registry) {
  const char* root = std::getenv("TMPDIR");
  std::string pattern =
      std::string(root != nullptr && *root ? root : "/tmp") + "/" + name + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  // Overwrites any VOR_REGISTRY_DIR the process already had.
  if (registry == Registry::kHere) ::setenv("VOR_REGISTRY_DIR", path_.c_str(), 1);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

ThreadCpuClock::time_point ThreadCpuClock::now() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // tv_sec is widened to 64 bits before scaling to nanoseconds, so the product cannot overflow a
  // narrower type.
  return time_point(duration(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec));
}

}  // namespace vorbench
