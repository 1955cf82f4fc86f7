/*
 * Path helpers built on POSIX calls. Some are pure string functions that split and join on
 * kDirSeparator without touching the disk. Others query the file system or change it through stat,
 * readdir, readlink and a temporary file renamed into place.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace vor::platform {
namespace {

std::string ExecutableFolder() {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // A length equal to the buffer size may mean the target was truncated, so only a strictly
    // shorter result is accepted: a 300-byte path fails at 256 and fits at 512.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);  // the link may have been cut short: try larger
  }
  size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return std::string();
  return buffer.substr(0, slash + 1);
}

// Position where the extension of `path` starts, or npos. A dot that begins the file name
// (".profile") marks a hidden name, not an extension.
size_t ExtensionStart(std::string_view path) {
  size_t name_start = path.rfind(kDirSeparator);
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = path.rfind('.');
  // This test catches both a dot before the last separator and a leading dot. For "a.d/b" the dot
  // at 1 precedes name_start 4; for "x/.profile" the dot equals name_start.
  if (dot == std::string_view::npos || dot <= name_start) return std::string_view::npos;
  return dot;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool StatIs(const std::string& path, mode_t kind) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

}  // namespace

std::string ProgramFolder() {
  const char* override_folder = std::getenv("VOR_PROGRAM_DIR");
  if (override_folder != nullptr && override_folder[0] != '\0') {
    return WithTrailingSeparator(override_folder);
  }
  std::string folder = ExecutableFolder();
  return folder.empty() ? std::string("./") : folder;
}

std::string ToNativeSeparators(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', kDirSeparator);
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (!name.empty() && name.front() == kDirSeparator) name.remove_prefix(1);
  // Separators are trimmed on both sides so that exactly one joins the parts: ("a//", "/b") gives
  // "a/b" and ("/", "x") gives "/x".
  size_t end = folder.find_last_not_of(kDirSeparator);
  // A folder made only of separators is the root.
  std::string out =
      end == std::string_view::npos ? std::string() : std::string(folder.substr(0, end + 1));
  out += kDirSeparator;
  out += name;
  return out;
}

std::string WithTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != kDirSeparator) out += kDirSeparator;
  return out;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind(kDirSeparator);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Extension(std::string_view path) {
  size_t dot = ExtensionStart(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string StripExtension(std::string_view path) {
  size_t dot = ExtensionStart(path);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

bool FileExists(const std::string& path) { return StatIs(path, S_IFREG); }

bool DirectoryExists(const std::string& path) { return StatIs(path, S_IFDIR); }

bool IsHiddenName(std::string_view name) {
  size_t slash = name.rfind(kDirSeparator);
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Only the last component counts: "a/.b" is hidden and ".a/b" is not.
  return !name.empty() && name.front() == '.';
}

std::vector<std::string> ListDirectory(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // readdir order depends on the file system, so names are sorted bytewise.
  std::sort(names.begin(), names.end());
  return names;
}

int ReplaceFile(const std::string& path, std::string_view text, mode_t mode, bool durable,
                const char* temp_prefix, bool* created) {
  // The temporary file sits in the target's folder, so rename stays on one file system and
  // replaces the target in a single step.
  const size_t slash = path.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     temp_prefix + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (created != nullptr) *created = fd >= 0;
  if (fd < 0) return errno;
  // The mode is set before any data is written, so the text never sits under other permissions.
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  size_t written = 0;
  while (error == 0 && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write with no errno is reported as EIO, so the loop cannot spin forever.
      error = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // The sync runs before rename, so the renamed file's data is already on disk.
  if (error == 0 && durable && ::fdatasync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // On failure the target is left untouched and the temporary file is removed. The first errno
  // seen is returned, or 0 on success.
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace vor::platform
