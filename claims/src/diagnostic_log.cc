#include "diagnostic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace lodgeline {
namespace {

constexpr const char* kLogVariable = "lodge_api_log";

// The log file and its switch. A plain global (not a function-local static) so that logging
// during static destruction of the host still finds a valid object.
struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::atomic<bool> enabled{true};
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: the host may log while exiting
  return *state;
}

// Opens the log file named by the environment; switches the log off when that fails.
// Called with the mutex held.
bool OpenLocked(LogState& state) {
  const char* path = std::getenv(kLogVariable);
  if (path == nullptr) {
    std::printf("Environment variable %s not set\n", kLogVariable);
    std::fflush(stdout);
    state.enabled.store(false);
    return false;
  }
  // The log holds patient details: owner-only, never through a symbolic link (a link planted
  // at the path would otherwise redirect or expose it), not inherited by programs the host
  // starts. A file that exists already is made owner-only too when it is a plain file.
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
      fchmod(fd, 0600);
    }
    state.file = fdopen(fd, "w+b");
    if (state.file == nullptr) close(fd);
  }
  if (state.file == nullptr) {
    char reason[256];
    const char* text = strerror_r(errno, reason, sizeof reason);
    std::printf("Error opening log file: %s\r\n Error: %s", path, text);
    std::fflush(stdout);
    state.enabled.store(false);
    return false;
  }
  return true;
}

}  // namespace

size_t FormatLogLine(char* out, size_t out_size, const std::tm& when, const char* message) {
  if (out_size == 0) return 0;
  int written =
      std::snprintf(out, out_size, "%i/%02i/%02i %02i:%02i:%02i %s\r\n", when.tm_year + 1900,
                    when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, message);
  if (written < 0) {
    out[0] = '\0';
    return 0;
  }
  if (static_cast<size_t>(written) >= out_size) {
    // Cut: keep the line whole by ending it with CR LF all the same.
    written = static_cast<int>(out_size - 1);
    if (out_size >= 3) {
      out[out_size - 3] = '\r';
      out[out_size - 2] = '\n';
    }
  }
  return static_cast<size_t>(written);
}

bool LogEnabled() { return State().enabled.load(std::memory_order_relaxed); }

void Log(const char* format, ...) {
  LogState& state = State();
  if (!state.enabled.load(std::memory_order_relaxed)) return;

  char message[kMaxLogMessage];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.enabled.load(std::memory_order_relaxed)) return;
  if (state.file == nullptr && !OpenLocked(state)) return;

  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    std::fputs("Unable to get time to log\r\n", stderr);
    return;
  }
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    std::fputs("Unable to convert time to localtime\r\n", stderr);
    return;
  }
  char line[kMaxLogMessage + 64];
  const size_t length = FormatLogLine(line, sizeof line, local, message);
  std::fwrite(line, 1, length, state.file);
  std::fflush(state.file);
}

void CloseLog() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.file != nullptr) {
    std::fclose(state.file);
    state.file = nullptr;
  }
}

}  // namespace lodgeline
