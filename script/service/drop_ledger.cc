#include "drop_ledger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "private_file.h"

namespace vor::script {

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
  return WritePrivateFile(state_file_, text, error);
}

}  // namespace vor::script
