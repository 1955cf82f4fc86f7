#include "drop_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vor::script {
namespace {

// A file descriptor closed on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TDropLedger::TDropLedger(std::string state_file) : state_file_(std::move(state_file)) {}

std::optional<TDropIdentity> TDropLedger::Identify(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TDropIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

bool TDropLedger::Load(std::string* error) {
  entries_.clear();
  if (state_file_.empty()) return true;
  std::ifstream in(state_file_, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return true;
    if (error) *error = "Could not read " + state_file_ + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TDropIdentity id;
    std::string path;
    if (!(fields >> id.device >> id.inode >> id.size >> id.mtime_ns)) continue;
    if (fields.get() != ' ' || !std::getline(fields, path) || path.empty()) continue;
    entries_[path] = id;
  }
  return true;
}

bool TDropLedger::IsTaken(const std::string& path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return false;
  std::optional<TDropIdentity> now = Identify(path);
  return now && *now == it->second;
}

bool TDropLedger::MarkTaken(const std::string& path, std::string* error) {
  std::optional<TDropIdentity> now = Identify(path);
  if (!now) {
    if (error) *error = "File " + path + " not found.";
    return false;
  }
  entries_[path] = *now;
  return Save(error);
}

bool TDropLedger::Release(const std::string& path, std::string* error) {
  if (entries_.erase(path) == 0) return true;
  return Save(error);
}

void TDropLedger::Prune() {
  bool changed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    std::optional<TDropIdentity> now = Identify(it->first);
    if (!now || !(*now == it->second)) {
      it = entries_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (changed) Save(nullptr);
}

bool TDropLedger::Save(std::string* error) const {
  if (state_file_.empty()) return true;
  std::string text;
  for (const auto& [path, id] : entries_) {
    if (path.find('\n') != std::string::npos) continue;  // cannot be stored as one line
    text += std::to_string(id.device) + ' ' + std::to_string(id.inode) + ' ' +
            std::to_string(id.size) + ' ' + std::to_string(id.mtime_ns) + ' ' + path + '\n';
  }
  const std::string temporary = state_file_ + ".tmp";
  FileDescriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  bool ok = fd.get() >= 0 && WriteAll(fd.get(), text) && fdatasync(fd.get()) == 0;
  if (fd.get() >= 0) ok = fd.Close() && ok;
  ok = ok && rename(temporary.c_str(), state_file_.c_str()) == 0;
  if (!ok) {
    if (error) *error = "Could not save " + state_file_ + ": " + std::strerror(errno);
    unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace vor::script
