// The diagnostic log of the claims interface: one process-wide file named by the environment
// variable lodge_api_log, one "yyyy/mm/dd hh:mm:ss message\r\n" line per message, flushed
// before the caller goes on.
//
// Lifecycle: closed at start; opened (created or truncated) by the first message; closed by
// Close() (unloadLodgeline), so the next message starts a new file. The file is created with
// mode 0600 (an existing plain file is set to 0600) and never opened through a symbolic link.
// When the variable is unset or the file cannot be opened (a symbolic link included), one line
// goes to standard output and the log stays off for the rest of the process; every operation
// goes on without it.
//
// Threads: Write() and Close() may be called from any thread; one mutex serialises the file.
// Messages are formatted before the lock is taken, so a long message never holds up others.
#ifndef LODGELINE_DIAGNOSTIC_LOG_H_
#define LODGELINE_DIAGNOSTIC_LOG_H_

#include <cstddef>
#include <ctime>

namespace lodgeline {

// Longest message written; longer ones are cut (never overflowing).
inline constexpr size_t kMaxLogMessage = 8192;

// Values of this many bytes or more are logged by their length only.
inline constexpr size_t kMaxLoggedValue = 4800;

// printf-style; the format must be a literal of this library.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True while the log may still be written (it has not been switched off for the process).
bool LogEnabled();

// Closes the log file (the next message reopens and truncates it).
void CloseLog();

// Writes the log line for `message` at local time `when`, with its CR LF, into `out` (cut to
// fit, always terminated); returns the number of bytes written without the NUL.
size_t FormatLogLine(char* out, size_t out_size, const std::tm& when, const char* message);

}  // namespace lodgeline

#endif  // LODGELINE_DIAGNOSTIC_LOG_H_
