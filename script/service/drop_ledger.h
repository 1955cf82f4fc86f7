// Remembers which dropped scripts the service has taken on, so that each drop runs exactly
// once, and which of them a runner is still working on, so that a run cut off by a crash is
// answered instead of being forgotten.
//
// A script lies in the link-file folder until its runner deletes it at the end of the run, or
// for good when scripts are kept (KEEPKLF). The ledger records, per script path, the identity
// of the file that was taken (device, inode, size and modification time in nanoseconds), when
// it was taken, and the runner working on it (process id and start time, so that a recycled
// process id is not mistaken for it). A scan passes over a file whose identity is recorded; a
// new drop under the same name is a different file (a new inode, or new contents with a new
// modification time) and runs. Entries whose file is gone or replaced are pruned.
//
// The ledger is kept in a state file (one entry per line). Taking a drop is written and
// flushed to disk before its runner starts, so that neither a restart nor a power cut runs a
// script twice; the runner's identity and its end are written without flushing (after a power
// cut no runner is left either way). An empty state-file path keeps the ledger in memory only.
//
// Not thread-safe: one owner thread.
#ifndef VOR_SCRIPT_SERVICE_DROP_LEDGER_H_
#define VOR_SCRIPT_SERVICE_DROP_LEDGER_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vor::script {

struct TDropIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const TDropIdentity&) const = default;
};

// A process, told apart from a later one that reuses its id by its start time.
struct TProcessIdentity {
  pid_t pid = 0;             // 0: none (not started yet, or run inside the service)
  uint64_t start_ticks = 0;  // start time after boot, in clock ticks (/proc/<pid>/stat)

  // The identity of a running process, or nullopt when it is gone.
  static std::optional<TProcessIdentity> Of(pid_t pid);
  // True when this very process still runs (not a zombie).
  bool IsAlive() const;
  // A running process whose first two arguments are `program` and `argument`, or nullopt.
  // Finds a runner started just before a crash, before its identity was recorded.
  static std::optional<TProcessIdentity> FindRunning(const std::string& program,
                                                     const std::string& argument);
};

struct TDropEntry {
  TDropIdentity file;
  int64_t taken_ns = 0;     // wall-clock time the drop was taken
  TProcessIdentity runner;  // who runs it
  bool ended = false;       // the run is over (answered, or known to be cut off)
};

class TDropLedger {
 public:
  explicit TDropLedger(std::string state_file);

  // Identity of the regular file at `path` (never through a link), or nullopt when there is
  // none.
  static std::optional<TDropIdentity> Identify(const std::string& path);

  // Reads the state file; a missing file is an empty ledger. False (with `error`) when the
  // file exists but cannot be read; unreadable lines are skipped. Entries written by an older
  // service, which did not record runners, read as ended.
  bool Load(std::string* error);

  // True when the file now at `path` is the one recorded as taken.
  bool IsTaken(const std::string& path) const;
  // True when the file now at `path` is recorded as taken and its run is not over.
  bool IsInProgress(const std::string& path) const;
  // Records the file now at `path` as taken (no runner yet) and saves the state file, flushed
  // to disk. False (with `error`) when the file is gone or the state could not be saved; the
  // entry stays in memory anyway.
  bool MarkTaken(const std::string& path, std::string* error);
  // Records the runner of a taken drop and saves.
  void SetRunner(const std::string& path, const TProcessIdentity& runner);
  // Records that the run of `path` is over and saves.
  void MarkEnded(const std::string& path);
  // Forgets `path` (its runner could not be started) and saves the state file.
  bool Release(const std::string& path, std::string* error);
  // Drops entries whose file is gone or replaced; saves when something changed.
  void Prune();

  // Paths of runs that are not over and whose runner no longer runs (or never started), with
  // their entries: the runs a crash cut off, or that ended while nobody watched them.
  std::vector<std::pair<std::string, TDropEntry>> Unwatched(
      const std::vector<pid_t>& own_runners) const;

  const TDropEntry* Find(const std::string& path) const;
  // Paths of runs that are not over and have no recorded runner.
  std::vector<std::string> WithoutRunner() const;
  size_t size() const { return entries_.size(); }

 private:
  bool Save(std::string* error, bool durable) const;

  std::string state_file_;
  std::map<std::string, TDropEntry> entries_;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_DROP_LEDGER_H_
