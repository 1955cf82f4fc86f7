#include "kolengine/text_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kol {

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
  if (!ReadWholeFile(path, &content, error)) return false;
  *lines = SplitTextLines(content);
  return true;
}

bool SaveLinesFile(const std::string& path, const LineList& lines, std::string* error) {
  const std::string text = ListText(lines);
  // Unique per process and call, so that writers in several threads never share a temporary.
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "Cannot create file \"" + path + "\". " + std::strerror(errno);
    return false;
  }
  size_t written = 0;
  bool ok = true;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  const int saved_errno = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error)
      *error =
          "Cannot write file \"" + path + "\". " + std::strerror(saved_errno ? saved_errno : errno);
    ::unlink(temp.c_str());
  }
  return ok;
}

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
