#include "kolengine/program_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine_internal.h"
#include "kolengine/text_lines.h"
#include "platform/paths.h"

namespace kol {

ProgramLog& ProgramLog::Global() {
  static ProgramLog* log = new ProgramLog();  // never destroyed: usable until process exit
  return *log;
}

void ProgramLog::Configure(bool enabled, std::string path) {
  std::lock_guard<std::mutex> hold(mutex_);
  enabled_ = enabled;
  path_ = vor::platform::ToNativeSeparators(path);
}

bool ProgramLog::enabled() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return enabled_;
}

std::string ProgramLog::path() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return path_;
}

std::string ProgramLog::FormatTime(std::chrono::system_clock::time_point when) {
  const LocalTimeParts parts = LocalTimeOf(when);
  const std::tm& local = parts.tm;
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d:%03d", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                parts.millis);
  return text;
}

LocalTimeParts LocalTimeOf(std::chrono::system_clock::time_point when) {
  LocalTimeParts parts;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  localtime_r(&seconds, &parts.tm);
  parts.millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
      1000);
  return parts;
}

void ProgramLog::Log(std::string_view message) noexcept {
  try {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!enabled_) return;
    std::string line = FormatTime(std::chrono::system_clock::now());
    if (path_.empty()) {
      path_ = vor::platform::JoinPath(vor::platform::ProgramFolder(), kDefaultLogFileName);
    }
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) {
      std::error_code ec;
      if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return;
      }
    }
    line += '>';
    line += message;
    line += "\r\n";
    // One write() of the whole line on an O_APPEND descriptor: lines of several processes
    // appending to the same file do not interleave.
    // Never through a link planted under the log's name; readable by the group only.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          kSharedFileMode);
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
  } catch (...) {
    // The log never stops its caller.
  }
}

}  // namespace kol
