// One scan of the service's link-file folder: which entries are looked at, in which order, how
// many per scan, and what each counted entry leads to.
//
// The scan itself touches no file: it lists the folder, filters the entries and hands each
// counted one to a TScanVisitor, which starts a runner, runs a key script or keeps it waiting.
// Single-threaded; the visitor is called on the caller's thread.
#ifndef VOR_SCRIPT_SERVICE_SCRIPT_FOLDER_SCAN_H_
#define VOR_SCRIPT_SERVICE_SCRIPT_FOLDER_SCAN_H_

#include <string>
#include <string_view>
#include <utility>

namespace vor::script {

struct TScanSettings {
  std::string link_dir;           // LINKFILEDIR, ending in '/' (or empty: the current folder)
  bool use_control_file = false;  // scan link_dir + "control/" for announcement markers
  int files_per_cycle = 10;       // entries counted per scan; 0 or less counts one
};

// What the scan asks of its owner. The visitor reports its own failures (a scan never stops
// because one entry failed).
class TScanVisitor {
 public:
  virtual ~TScanVisitor() = default;
  // True for an entry the owner has already taken on (a runner still running, or a drop that
  // was already run and kept in the folder). Such entries are passed over without counting,
  // as hidden entries are, so that kept scripts never use up the scan's limit.
  virtual bool AlreadyTaken(const std::string& name) = 0;
  // True for an entry whose handling failed at its last try (unreadable, runner not started):
  // the scan looks at such entries after all others, so that the same failing entries never
  // take every place of every scan.
  virtual bool FailedLastTime(const std::string& /*name*/) { return false; }
  // An entry matching the pattern that is not a regular file: a symbolic link (never followed),
  // a FIFO, a socket or a device. `kind` names it. Passed over without counting.
  virtual void PassOver(const std::string& /*name*/, const std::string& /*kind*/) {}
  // False while the owner cannot take on another script (all its runner places are in use):
  // the scan then ends before counting the entry, which waits for a later scan.
  virtual bool HasCapacity() { return true; }
  // A counted entry whose script file exists: run it. `name` is the entry's file name.
  // Returns false when the entry was passed over without being taken on (still being written,
  // or waiting for another script of the same response name): it then does not count.
  virtual bool HandleScript(const std::string& name) = 0;
  // Called after every counted entry (also when its script is missing): the pause between
  // entries. Returning false ends the scan early (the service is stopping).
  virtual bool PauseAfterEntry() = 0;
};

class TScriptFolderScan {
 public:
  explicit TScriptFolderScan(TScanSettings settings) : settings_(std::move(settings)) {}

  // Runs one scan. Returns the number of entries counted.
  int Run(TScanVisitor& visitor) const;

  // The folder that is listed: link_dir, or link_dir + "control/" in control mode.
  std::string ListedFolder() const;

  // True when a listed name matches the pattern "*.klf". The extension is compared without
  // regard to ASCII case, as on the case-insensitive file systems the practice software was
  // written for.
  static bool MatchesScriptPattern(std::string_view name);
  // True when the name contains ".failed" in any letter case: such files are left alone.
  static bool IsMarkedFailed(std::string_view name);
  // "symbolic link", "FIFO", "socket", "device" for an entry that is none of a regular file, a
  // folder or nothing; "" otherwise. Never follows a link.
  static std::string StrayKind(const std::string& path);

 private:
  TScanSettings settings_;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_SCRIPT_FOLDER_SCAN_H_
