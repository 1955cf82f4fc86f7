/*
 * Lists one folder, drops the names that fail the pattern, hidden or ".failed" test, and moves the
 * names the visitor reports as failed last time to the end. It then walks the rest in that order,
 * checking each against the link folder itself. Stray kinds, folders and taken entries are passed
 * over uncounted. A full visitor ends the scan, and every other entry counts, its script handed
 * over when the file exists.
 */
#include "script_folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/paths.h"

namespace vor::script {
namespace {

std::string Lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool TScriptFolderScan::MatchesScriptPattern(std::string_view name) {
  constexpr std::string_view kExtension = ".klf";
  if (name.size() < kExtension.size()) return false;
  // Only the last four characters are lowered and compared: "a.KLF" gives ".klf" and matches,
  // while "klf" is shorter than the extension and never matches.
  return Lowered(name.substr(name.size() - kExtension.size())) == kExtension;
}

bool TScriptFolderScan::IsMarkedFailed(std::string_view name) {
  // The whole name is lowered, so "x.klf.failed" and "X.FAILED.klf" are both left out.
  return Lowered(name).find(".failed") != std::string::npos;
}

std::string TScriptFolderScan::ListedFolder() const {
  if (!settings_.use_control_file) return settings_.link_dir;
  return settings_.link_dir + "control/";
}

std::string TScriptFolderScan::StrayKind(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link is reported as a link. A missing entry gives "", as in
  // control mode when the marker exists but its script does not yet.
  if (lstat(path.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "symbolic link";
  if (S_ISFIFO(st.st_mode)) return "FIFO";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "device";
  return "";
}

int TScriptFolderScan::Run(TScanVisitor& visitor) const {
  const std::string folder = ListedFolder();
  // A setting of 0 or -5 gives a limit of 1, so each scan still counts one entry.
  const int limit = std::max(settings_.files_per_cycle, 1);
  // An empty LINKFILEDIR lists the current folder, as a relative pattern does.
  const std::string listed = folder.empty() ? std::string("./") : folder;
  // Stat and existence checks use the link folder even in control mode, where the listed names are
  // markers in "control/".
  const std::string link_dir = settings_.link_dir.empty() ? std::string("./") : settings_.link_dir;
  std::vector<std::string> names;
  for (std::string& name : platform::ListDirectory(listed)) {
    if (!MatchesScriptPattern(name) || platform::IsHiddenName(name) || IsMarkedFailed(name)) {
      continue;
    }
    names.push_back(std::move(name));
  }
  // Entries that failed at their last try come last (in name order among themselves).
  std::stable_partition(names.begin(), names.end(),
                        [&](const std::string& name) { return !visitor.FailedLastTime(name); });
  int counted = 0;
  for (const std::string& name : names) {
    const std::string kind = StrayKind(link_dir + name);
    if (!kind.empty()) {
      visitor.PassOver(name, kind);
      continue;
    }
    // A folder named like a script, such as "x.klf/", is skipped without counting.
    if (platform::DirectoryExists(link_dir + name)) continue;
    if (settings_.use_control_file && platform::DirectoryExists(listed + name)) continue;
    if (visitor.AlreadyTaken(name)) continue;
    // The scan ends before this entry counts, so it stays for a later scan instead of being lost.
    if (!visitor.HasCapacity()) break;
    // In control mode a marker may arrive before its script: it counts, is kept, and is
    // looked at again by the next scan.
    if (platform::FileExists(link_dir + name) && !visitor.HandleScript(name)) continue;
    ++counted;
    // With a limit of 10 and 12 eligible entries, the scan stops after the tenth entry's pause and
    // returns 10.
    if (!visitor.PauseAfterEntry() || counted >= limit) break;
  }
  return counted;
}

}  // namespace vor::script
