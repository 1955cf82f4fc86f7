// Where vorstore takes its passwords from: the controlling terminal with echo off, or one line
// of a file descriptor named on the command line. Never from the command line itself.
//
// Secrets are held in Secret, which wipes its bytes when it goes. Not thread-safe (one tool
// run reads its passwords in turn).
#ifndef VORSTORE_PASSWORD_READER_H_
#define VORSTORE_PASSWORD_READER_H_

#include <optional>
#include <string>

namespace vorstore {

// A password's bytes, wiped on destruction.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const char* c_str() const { return text_.c_str(); }
  const std::string& text() const { return text_; }

 private:
  void Wipe();
  std::string text_;
};

// Reads one password. `fd` >= 0: one line from that descriptor (the line feed, and a carriage
// return before it, are not part of the password); otherwise from the terminal (/dev/tty)
// after writing `prompt`, with echo off for the line. With `confirm`, a terminal read asks a
// second time and the two must match. Returns nothing, with `error` set, when no password
// could be read.
std::optional<Secret> ReadPassword(int fd, const std::string& prompt, bool confirm,
                                   std::string& error);

}  // namespace vorstore

#endif  // VORSTORE_PASSWORD_READER_H_
