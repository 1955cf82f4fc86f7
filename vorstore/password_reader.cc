#include "password_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorstore {
namespace {

// Longest password line read; the library refuses longer ones anyway.
constexpr size_t kMaxLine = 4096;

// Zeroes the whole buffer, also the bytes past the size that a move or a shorter text left.
void WipeString(std::string& text) {
  text.resize(text.capacity());
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// Reads one line byte by byte, so that nothing after it is taken from the descriptor (two
// passwords may come through one descriptor, one line each).
bool ReadLine(int fd, std::string& line, std::string& error) {
  line.clear();
  // The whole line fits from the start: no growth leaves an unwiped copy behind, and the buffer
  // is on the heap, so moving the string into a Secret hands over the buffer instead of copying
  // the bytes out of a short string's inline storage.
  line.reserve(kMaxLine + 1);
  for (;;) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot read the password: ") + std::strerror(errno);
      WipeString(line);
      return false;
    }
    if (got == 0 || c == '\n') break;
    if (line.size() >= kMaxLine) {
      error = "the password line is too long";
      WipeString(line);
      return false;
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The terminal whose echo is off while a password is typed; restored by the signal handler
// when the user interrupts.
int echo_fd = -1;
struct termios saved_mode;

void RestoreEchoAndDie(int signal_number) {
  if (echo_fd >= 0) ::tcsetattr(echo_fd, TCSAFLUSH, &saved_mode);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

bool ReadFromTerminal(const std::string& prompt, std::string& line, std::string& error) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    error = "no terminal to read the password from (use a --...-fd option)";
    return false;
  }
  struct termios mode;
  const bool is_terminal = ::tcgetattr(tty, &mode) == 0;
  struct sigaction restore = {}, old_int = {}, old_term = {};
  if (is_terminal) {
    saved_mode = mode;
    echo_fd = tty;
    restore.sa_handler = RestoreEchoAndDie;
    ::sigaction(SIGINT, &restore, &old_int);
    ::sigaction(SIGTERM, &restore, &old_term);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &mode);
  }
  // The prompt comes once echo is off: whatever is typed after it is read, not flushed.
  (void)!::write(tty, prompt.data(), prompt.size());
  const bool ok = ReadLine(tty, line, error);
  if (is_terminal) {
    ::tcsetattr(tty, TCSAFLUSH, &saved_mode);
    echo_fd = -1;
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
  }
  ::close(tty);
  return ok;
}

}  // namespace

Secret::~Secret() { Wipe(); }

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    text_ = std::move(other.text_);
    other.Wipe();
  }
  return *this;
}

void Secret::Wipe() { WipeString(text_); }

std::optional<Secret> ReadPassword(int fd, const std::string& prompt, bool confirm,
                                   std::string& error) {
  std::string line;
  if (fd >= 0) {
    if (!ReadLine(fd, line, error)) return std::nullopt;
    return Secret(std::move(line));
  }
  if (!ReadFromTerminal(prompt, line, error)) return std::nullopt;
  Secret first(std::move(line));
  if (!confirm) return first;
  std::string again;
  if (!ReadFromTerminal("Again: ", again, error)) return std::nullopt;
  const bool same = again == first.text();
  WipeString(again);
  if (!same) {
    error = "the two passwords differ";
    return std::nullopt;
  }
  return first;
}

}  // namespace vorstore
