/*
 * Records which dropped script files have been taken, keyed by path, and keeps the record in a
 * line-per-entry state file. A file is recognised by device, inode, size and nanosecond
 * modification time, taken through lstat; a runner is recognised by its pid plus its start time
 * from /proc/<pid>/stat, so a recycled pid does not match. Load rebuilds the map from the file.
 * MarkTaken, SetRunner, MarkEnded, Release and Prune each change the map and then rewrite the
 * whole file; only taking and releasing flush it to disk. Unwatched combines each entry's runner
 * with /proc liveness to find runs that nobody is still doing.
 */
#include "drop_ledger.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "private_file.h"

namespace vor::script {
namespace {

// Lines of this service start with this tag; older lines start with the device number.
constexpr const char* kEntryTag = "R";

// CLOCK_REALTIME in nanoseconds, used only for taken_ns. Seconds times 1e9 stays within int64 for
// about 292 years after 1970.
int64_t NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Field 22 of /proc/<pid>/stat (start time in clock ticks) and the state (field 3).
bool ReadProcessStat(pid_t pid, uint64_t* start_ticks, char* state) {
  // When the process is gone, the file does not open, getline fails and the function returns
  // false.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  // The command name (field 2) is in parentheses and may hold blanks: read after the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // The first token after ')' is field 3, the state. The loop then consumes fields 4 through 21,
  // eighteen tokens, so the next read is field 22.
  fields >> *state;
  for (int i = 4; i < 22 && (fields >> field); ++i) {
  }
  // The result is false when the line ends before field 22.
  return static_cast<bool>(fields >> *start_ticks);
}

// Paths are stored one per line: a line break or a backslash in a name is written as \n, \r
// or \\.
std::string EncodePath(const std::string& path) {
  // Backslashes are doubled before anything else is escaped, so decoding is unambiguous. For
  // example, a\b followed by a line break is written as a\\b\n.
  std::string out;
  for (const char c : path) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodePath(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end is kept literally. An unknown escape such as \x decodes to the
    // bare x.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

// The state is read but not checked here, so a zombie still yields an identity; IsAlive is what
// rejects zombies.
std::optional<TProcessIdentity> TProcessIdentity::Of(pid_t pid) {
  TProcessIdentity id;
  char state = '?';
  if (pid <= 0 || !ReadProcessStat(pid, &id.start_ticks, &state)) return std::nullopt;
  id.pid = pid;
  return id;
}

bool TProcessIdentity::IsAlive() const {
  uint64_t ticks = 0;
  char state = '?';
  if (pid <= 0 || !ReadProcessStat(pid, &ticks, &state)) return false;
  // Matching start ticks tell this process apart from a later one reusing the pid. Z is a zombie
  // and X is a dead process.
  return ticks == start_ticks && state != 'Z' && state != 'X';
}

std::optional<TProcessIdentity> TProcessIdentity::FindRunning(const std::string& program,
                                                              const std::string& argument) {
  std::error_code ec;
  // The error_code overload does not throw: if /proc cannot be listed, the loop runs zero times
  // and the result is nullopt.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string arg0;
    std::string arg1;
    // cmdline separates arguments with NUL bytes. Processes with fewer than two arguments, or
    // whose cmdline cannot be read, are skipped.
    if (!std::getline(in, arg0, '\0') || !std::getline(in, arg1, '\0')) continue;
    if (arg0 != program || arg1 != argument) continue;
    // std::stol is given only all-digit names, filtered above. The first live match in directory
    // order is returned.
    std::optional<TProcessIdentity> found = Of(static_cast<pid_t>(std::stol(name)));
    if (found && found->IsAlive()) return found;
  }
  return std::nullopt;
}

TDropLedger::TDropLedger(std::string state_file) : state_file_(std::move(state_file)) {}

std::optional<TDropIdentity> TDropLedger::Identify(const std::string& path) {
  struct stat st;
  // lstat does not follow a symlink, so a link, a folder or a missing path all yield nullopt.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TDropIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

bool TDropLedger::Load(std::string* error) {
  // The map is cleared first, so Load replaces the in-memory ledger rather than merging into it;
  // even a failed read leaves it empty.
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
    TDropEntry entry;
    TDropIdentity& id = entry.file;
    std::string path;
    // rfind(..., 0) == 0 tests for the prefix "R ". Untagged lines begin with a numeric device
    // instead.
    const bool tagged = line.rfind(std::string(kEntryTag) + ' ', 0) == 0;
    if (tagged) {
      std::string tag;
      int ended = 1;
      // The fields are read in the same order that Save writes them. A short or non-numeric line
      // is skipped.
      if (!(fields >> tag >> id.device >> id.inode >> id.size >> id.mtime_ns >> entry.taken_ns >>
            entry.runner.pid >> entry.runner.start_ticks >> ended)) {
        continue;
      }
      entry.ended = ended != 0;
    } else {
      // Written by a service that did not record runners: its runs are taken as over.
      if (!(fields >> id.device >> id.inode >> id.size >> id.mtime_ns)) continue;
      entry.ended = true;
    }
    // One separator character is consumed, then the rest of the line is the path, so blanks inside
    // a path survive. Untagged paths are stored without decoding.
    if (fields.get() != ' ' || !std::getline(fields, path) || path.empty()) continue;
    // When the same path appears twice, the later line wins.
    entries_[tagged ? DecodePath(path) : path] = entry;
  }
  return true;
}

const TDropEntry* TDropLedger::Find(const std::string& path) const {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> TDropLedger::WithoutRunner() const {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : entries_) {
    // These are drops taken but with no runner recorded, for example after a crash between
    // MarkTaken and SetRunner.
    if (!entry.ended && entry.runner.pid == 0) paths.push_back(path);
  }
  return paths;
}

bool TDropLedger::IsTaken(const std::string& path) const {
  const TDropEntry* entry = Find(path);
  if (entry == nullptr) return false;
  std::optional<TDropIdentity> now = Identify(path);
  // A replaced or deleted file gives false, which lets a new drop under the same name run.
  return now && *now == entry->file;
}

bool TDropLedger::IsInProgress(const std::string& path) const {
  const TDropEntry* entry = Find(path);
  return entry != nullptr && !entry->ended && IsTaken(path);
}

bool TDropLedger::MarkTaken(const std::string& path, std::string* error) {
  std::optional<TDropIdentity> now = Identify(path);
  if (!now) {
    if (error) *error = "File " + path + " not found.";
    return false;
  }
  TDropEntry entry;
  entry.file = *now;
  entry.taken_ns = NowNanoseconds();
  // This overwrites any earlier entry for the path, resetting both its runner and its ended flag.
  entries_[path] = entry;
  return Save(error, /*durable=*/true);
}

void TDropLedger::SetRunner(const std::string& path, const TProcessIdentity& runner) {
  auto it = entries_.find(path);
  // Unknown paths are ignored, and save errors are dropped because no error string is passed.
  if (it == entries_.end()) return;
  it->second.runner = runner;
  Save(nullptr, /*durable=*/false);
}

void TDropLedger::MarkEnded(const std::string& path) {
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.ended) return;
  it->second.ended = true;
  Save(nullptr, /*durable=*/false);
}

bool TDropLedger::Release(const std::string& path, std::string* error) {
  // When nothing was erased, nothing changed, so no write is needed and the call succeeds.
  if (entries_.erase(path) == 0) return true;
  return Save(error, /*durable=*/true);
}

void TDropLedger::Prune() {
  bool changed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    std::optional<TDropIdentity> now = Identify(it->first);
    if (!now || !(*now == it->second.file)) {
      // erase returns the next iterator, which keeps the loop valid while entries are removed.
      it = entries_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (changed) Save(nullptr, /*durable=*/false);
}

std::vector<std::pair<std::string, TDropEntry>> TDropLedger::Unwatched(
    const std::vector<pid_t>& own_runners) const {
  std::vector<std::pair<std::string, TDropEntry>> found;
  for (const auto& [path, entry] : entries_) {
    if (entry.ended) continue;
    const pid_t pid = entry.runner.pid;
    // Entries with pid 0 skip both checks and are always reported while not ended.
    if (pid > 0 && std::find(own_runners.begin(), own_runners.end(), pid) != own_runners.end()) {
      continue;  // the launcher reaps it
    }
    if (pid > 0 && entry.runner.IsAlive()) continue;  // a runner of an earlier service
    found.emplace_back(path, entry);
  }
  return found;
}

bool TDropLedger::Save(std::string* error, bool durable) const {
  if (state_file_.empty()) return true;
  std::string text;
  for (const auto& [path, entry] : entries_) {
    const TDropIdentity& id = entry.file;
    // Each line reads: R, device, inode, size, mtime_ns, taken_ns, pid, start_ticks, the ended
    // flag as 0 or 1, then the encoded path. Load parses exactly this order.
    text += std::string(kEntryTag) + ' ' + std::to_string(id.device) + ' ' +
            std::to_string(id.inode) + ' ' + std::to_string(id.size) + ' ' +
            std::to_string(id.mtime_ns) + ' ' + std::to_string(entry.taken_ns) + ' ' +
            std::to_string(entry.runner.pid) + ' ' + std::to_string(entry.runner.start_ticks) +
            ' ' + (entry.ended ? "1" : "0") + ' ' + EncodePath(path) + '\n';
  }
  return WritePrivateFile(state_file_, text, error, durable);
}

}  // namespace vor::script
