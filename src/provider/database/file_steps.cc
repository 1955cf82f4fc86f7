/*
 * Implements the shared file steps: an owned descriptor closed on destruction, a whole-file read
 * sized by fstat, and a best-effort fsync of the directory holding a path.
 */
#include "provider/database/file_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadWholeFile(int fd, SecureBuffer& out) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
  SecureBuffer bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    // pread at offset done leaves the descriptor's own position untouched; an interrupted read is
    // retried.
    const ssize_t got = ::pread(fd, bytes.mutable_data() + done, bytes.size() - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;  // the file shrank while being read: keep what is there
    done += static_cast<size_t>(got);
  }
  out = SecureBuffer(bytes.data(), done);
  return true;
}

void SyncParentDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, so "/x" gives "/" and "a/b" gives "a/"; a bare name gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}
