#include "private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vor::script {

bool WritePrivateFile(const std::string& path, const std::string& content, std::string* error,
                      bool durable) {
  // A new temporary file with a unique name beside the target (mkostemp opens it with O_EXCL),
  // so a link planted under a predictable temporary name cannot redirect the write.
  const size_t slash = path.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".svc-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fchmod(fd, 0600) == 0 && (!durable || fdatasync(fd) == 0);
  int saved_errno = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    if (error) *error = "Could not write " + path + ": " + std::strerror(saved_errno);
    if (fd >= 0) unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace vor::script
