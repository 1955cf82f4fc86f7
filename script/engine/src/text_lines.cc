/*
 * Splits text into lines and joins lines with kCrLf endings, reads and replaces whole files, reads
 * dropped scripts only as regular files within a byte limit, and offers small ASCII string
 * helpers. LoadLinesFile and SaveLinesFile pair ReadWholeFile and SaveTextFile with the split and
 * the join, and ReadDroppedScript checks the opened descriptor before ReadOpenedScript reads from
 * it.
 */
#include "kolengine/text_lines.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace kol {

// CR, LF and CRLF each end a line, so "a\r\n\r\nb" gives a, empty, b, and "\n\r" counts as two
// breaks. A final break adds no empty line, and empty text gives no lines.
LineList SplitTextLines(std::string_view text) {
  LineList lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Every line, the last included, is followed by kCrLf, so joining a split text normalises its
// endings and ends it with one.
std::string ListText(const LineList& lines) {
  size_t total = 0;
  for (const std::string& line : lines) total += line.size() + kCrLf.size();
  std::string text;
  text.reserve(total);
  for (const std::string& line : lines) {
    text += line;
    text += kCrLf;
  }
  return text;
}

bool ReadWholeFile(const std::string& path, std::string* content, std::string* error) {
  std::error_code ec;
  // A directory is reported as such; if the check itself fails, the open below reports the
  // problem.
  if (std::filesystem::is_directory(path, ec)) {
    if (error) *error = "Cannot open file \"" + path + "\". Is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "Cannot open file \"" + path + "\". " + std::strerror(errno);
    return false;
  }
  // Read in chunks: a read error then sets badbit on `in` (copying through rdbuf() would
  // swallow it and hand back a short or empty text as if it were the whole file).
  std::string data;
  char chunk[65536];
  // The comma operator tests gcount after each read, so the last partial chunk is still appended
  // although read() has set failbit at end of file.
  while (in.read(chunk, sizeof chunk), in.gcount() > 0) {
    data.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    if (error) *error = "Cannot read file \"" + path + "\".";
    return false;
  }
  *content = std::move(data);
  return true;
}

bool LoadLinesFile(const std::string& path, LineList* lines, std::string* error) {
  std::string content;
  // lines stays untouched when the file cannot be read.
  if (!ReadWholeFile(path, &content, error)) return false;
  *lines = SplitTextLines(content);
  return true;
}

bool SaveLinesFile(const std::string& path, const LineList& lines, std::string* error) {
  return SaveTextFile(path, ListText(lines), kSharedFileMode, error);
}

// ReplaceFile answers 0 or an errno value; created chooses between the write and the create
// wording.
bool SaveTextFile(const std::string& path, std::string_view text, mode_t mode, std::string* error) {
  bool created = false;
  const int failure =
      vor::platform::ReplaceFile(path, text, mode, /*durable=*/false, ".kol-", &created);
  if (failure == 0) return true;
  if (error) {
    *error = std::string(created ? "Cannot write file \"" : "Cannot create file \"") + path +
             "\". " + std::strerror(failure);
  }
  return false;
}

DropReadResult ReadDroppedScript(const std::string& path, size_t max_bytes, std::string* content,
                                 std::string* error) {
  // O_NOFOLLOW: a link is not a dropped script. O_NONBLOCK: a FIFO must not stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (error) {
      *error = e == ELOOP ? "Cannot open file \"" + path + "\". It is a symbolic link"
                          : "Cannot open file \"" + path + "\". " + std::strerror(e);
    }
    // O_NOFOLLOW makes opening a symbolic link fail with ELOOP, which is reported as kNotAFile
    // rather than as a failure.
    return e == ELOOP ? DropReadResult::kNotAFile : DropReadResult::kFailed;
  }
  struct stat st;
  DropReadResult result = DropReadResult::kRead;
  // The checks run on the opened descriptor, so the file judged is the file read; every path after
  // a successful open reaches the one close below.
  if (::fstat(fd, &st) != 0) {
    if (error) *error = "Cannot read file \"" + path + "\". " + std::strerror(errno);
    result = DropReadResult::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    if (error) *error = "Cannot open file \"" + path + "\". Not a regular file";
    result = DropReadResult::kNotAFile;
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    if (error) {
      *error = "File \"" + path + "\" is " + std::to_string(st.st_size) +
               " bytes, more than the limit of " + std::to_string(max_bytes) + " bytes";
    }
    result = DropReadResult::kTooLarge;
  }
  if (result == DropReadResult::kRead) {
    result = ReadOpenedScript(fd, path, max_bytes, content, error);
  }
  ::close(fd);
  return result;
}

DropReadResult ReadOpenedScript(int fd, const std::string& path, size_t max_bytes,
                                std::string* content, std::string* error) {
  // Reading starts at offset 0 whatever the descriptor's position.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    if (error) *error = "Cannot read file \"" + path + "\". " + std::strerror(errno);
    return DropReadResult::kFailed;
  }
  std::string data;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      if (error) *error = "Cannot read file \"" + path + "\". " + std::strerror(errno);
      return DropReadResult::kFailed;
    }
    // The limit is checked again per chunk because the size seen by fstat can change before the
    // read ends.
    if (data.size() + static_cast<size_t>(n) > max_bytes) {  // grew while being read
      if (error)
        *error = "File \"" + path + "\" grew beyond the limit of " + std::to_string(max_bytes) +
                 " bytes";
      return DropReadResult::kTooLarge;
    }
    data.append(chunk, static_cast<size_t>(n));
  }
  *content = std::move(data);
  return DropReadResult::kRead;
}

void WipeText(std::string& text) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to a string that is
  // cleared right after.
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

std::string EscapeControlChars(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Backslash is escaped too, so every backslash in the result starts an escape and a name
    // holding the text \x0A cannot pass for an escaped newline.
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

// Every byte up to 0x20 counts as blank, control characters included; the result views text and
// lives only as long as it.
std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Only ASCII letters fold; every other byte must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kol
