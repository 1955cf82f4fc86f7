// The program log shared by the script programs and the engine.
//
// One line per message: "dd/mm/yyyy hh:nn:ss:zzz>message" followed by CR LF, local time with
// milliseconds. The log file is opened, appended to and closed for every message, so that
// several processes (the service and the runners it starts) can append to one file.
//
// A fresh log is enabled and writes to <program folder>WRNKOLSVClog.txt, so that a setup file
// that cannot be read can still be reported; reading the setup then configures it.
//
// Thread-safe: one lock serialises every writer of the process. Log() never throws and never
// fails the caller; a folder that cannot be created or a file that cannot be opened simply
// loses the line.
#ifndef KOLENGINE_PROGRAM_LOG_H_
#define KOLENGINE_PROGRAM_LOG_H_

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace kol {

// Default file name of the log in the program folder.
inline constexpr std::string_view kDefaultLogFileName = "WRNKOLSVClog.txt";

class ProgramLog {
 public:
  ProgramLog() = default;
  ProgramLog(const ProgramLog&) = delete;
  ProgramLog& operator=(const ProgramLog&) = delete;

  // The log of this process, used by the engine and the programs.
  static ProgramLog& Global();

  // Switches writing on or off and sets the file (empty: the program folder's default file,
  // chosen when the first line is written).
  void Configure(bool enabled, std::string path);
  bool enabled() const;
  // The configured path ("" until a default was chosen).
  std::string path() const;

  // Writes one line when enabled. Never throws.
  void Log(std::string_view message) noexcept;

  // "dd/mm/yyyy hh:nn:ss:zzz" for a point in time, in local time.
  static std::string FormatTime(std::chrono::system_clock::time_point when);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = true;
  std::string path_;
};

}  // namespace kol

#endif  // KOLENGINE_PROGRAM_LOG_H_
