// Remembers which dropped scripts the service has already taken on when no control files are
// in use, so that each drop runs exactly once.
//
// Without control files nothing announces a script: it lies in the link-file folder until its
// runner deletes it at the end of the run, or for good when scripts are kept (KEEPKLF). The
// ledger records, per script path, the identity of the file that was taken (device, inode,
// size and modification time in nanoseconds). A scan passes over a file whose identity is
// recorded; a new drop under the same name is a different file (a new inode, or new contents
// with a new modification time) and runs. Entries whose file is gone or replaced are pruned.
//
// The ledger is kept in a state file (one entry per line), rewritten through a temporary file
// and a rename before every runner starts, so a restarted service does not run kept scripts a
// second time. An empty state-file path keeps the ledger in memory only.
//
// Not thread-safe: one owner thread.
#ifndef VOR_SCRIPT_SERVICE_DROP_LEDGER_H_
#define VOR_SCRIPT_SERVICE_DROP_LEDGER_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vor::script {

struct TDropIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const TDropIdentity&) const = default;
};

class TDropLedger {
 public:
  explicit TDropLedger(std::string state_file);

  // Identity of the regular file at `path`, or nullopt when there is none.
  static std::optional<TDropIdentity> Identify(const std::string& path);

  // Reads the state file; a missing file is an empty ledger. False (with `error`) when the
  // file exists but cannot be read; unreadable lines are skipped.
  bool Load(std::string* error);

  // True when the file now at `path` is the one recorded as taken.
  bool IsTaken(const std::string& path) const;
  // Records the file now at `path` as taken and saves the state file. False (with `error`)
  // when the file is gone or the state could not be saved; the entry stays in memory anyway.
  bool MarkTaken(const std::string& path, std::string* error);
  // Forgets `path` (its runner could not be started) and saves the state file.
  bool Release(const std::string& path, std::string* error);
  // Drops entries whose file is gone or replaced; saves when something changed.
  void Prune();

  size_t size() const { return entries_.size(); }

 private:
  bool Save(std::string* error) const;

  std::string state_file_;
  std::map<std::string, TDropIdentity> entries_;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_DROP_LEDGER_H_
