#include "writer_probe.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vor::script {

TWriterProbe::TWriterProbe(const std::string& folder) {
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) return;
  const uint32_t mask =
      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR;
  if (inotify_add_watch(inotify_fd_, folder.empty() ? "." : folder.c_str(), mask) < 0) {
    close(inotify_fd_);
    inotify_fd_ = -1;
  }
}

TWriterProbe::~TWriterProbe() {
  if (inotify_fd_ >= 0) close(inotify_fd_);
}

void TWriterProbe::Drain() {
  if (inotify_fd_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: nothing more pending
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        being_written_.clear();  // events were lost: no longer known, taken as finished
        continue;
      }
      if (event->len == 0) continue;
      const std::string name(event->name);
      if (event->mask & (IN_CREATE | IN_MODIFY)) {
        being_written_.insert(name);
      } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE)) {
        being_written_.erase(name);
      }
    }
  }
}

bool TWriterProbe::HasWriter(const std::string& name, int fd) {
  Drain();
  if (lease_probe_) {
    // Held for two system calls only. A writer opening the file in that instant waits until the
    // release; no lease-break signal is sent, as no owner is set on the descriptor (F_SETOWN).
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
      return false;
    }
    if (errno == EAGAIN) return true;
    // EACCES (not the owner, no CAP_LEASE) or EINVAL (no leases here): ask the watch.
  }
  return being_written_.count(name) > 0;
}

}  // namespace vor::script
