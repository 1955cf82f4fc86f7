/*
 * POSIX helpers under the registry layer. ReadWholeFile loads a hive file, ReplaceFileAtomically
 * writes a new version through the fixed sibling name "<path>.tmp" and a rename, MakeFolders
 * builds the folder chain, and ExclusiveFileLock keeps writers in different processes apart with
 * flock. The temporary name is fixed, so two writers of one path running at once would share it;
 * ReplaceFileAtomically is only correct while the caller holds the lock.
 */
#include "file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::platform::internal {
namespace {

// write may take fewer bytes than asked, so the loop continues with the rest; EINTR retries the
// same chunk.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".".
std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReadStatus ReadWholeFile(const std::string& path, std::string* contents, mode_t* mode) {
  contents->clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Only a missing file counts as kMissing; any other open failure, such as EACCES, is kError.
  if (!fd.valid()) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kError;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadStatus::kError;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  if (mode != nullptr) *mode = info.st_mode & 07777;
  contents->reserve(static_cast<size_t>(info.st_size));
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kError;
    }
    if (got == 0) return ReadStatus::kOk;
    contents->append(buffer, static_cast<size_t>(got));
  }
}

bool ReplaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
  const std::string temp = path + ".tmp";
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.valid()) return false;
    // The temp file may be left from a writer that died; give it the wanted mode anyway.
    if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), contents) || ::fsync(fd.get()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
  }
  // rename swaps the file in one step; if it fails, the temporary file is removed and the old file
  // stays as it was.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself survive a crash; a folder that cannot be opened is
  // ignored and the call still returns true.
  UniqueFd folder(::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return true;
}

bool MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return false;
  struct stat info;
  // An existing path succeeds only when it is a folder; a regular file there makes the call fail.
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string parent = ParentFolder(folder);
  // The recursion stops at "/", whose parent is itself, and at "." for relative paths.
  if (parent != folder && parent != "." && !MakeFolders(parent, mode)) return false;
  // EEXIST covers another process creating the folder in between; the second stat checks that a
  // folder, not a file, is now there.
  if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) {
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

ExclusiveFileLock::ExclusiveFileLock(const std::string& lock_path, mode_t mode)
    : fd_(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode)) {
  if (!fd_.valid()) return;
  // Interrupted waits are retried; any other error returns with locked_ still false.
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  locked_ = true;
}

}  // namespace vor::platform::internal
