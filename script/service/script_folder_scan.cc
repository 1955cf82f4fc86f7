#include "script_folder_scan.h"

#include <algorithm>
#include <cctype>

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
  return Lowered(name.substr(name.size() - kExtension.size())) == kExtension;
}

bool TScriptFolderScan::IsMarkedFailed(std::string_view name) {
  return Lowered(name).find(".failed") != std::string::npos;
}

std::string TScriptFolderScan::ListedFolder() const {
  if (!settings_.use_control_file) return settings_.link_dir;
  return settings_.link_dir + "control/";
}

int TScriptFolderScan::Run(TScanVisitor& visitor) const {
  const std::string folder = ListedFolder();
  const int limit = std::max(settings_.files_per_cycle, 1);
  // An empty LINKFILEDIR lists the current folder, as a relative pattern does.
  const std::string listed = folder.empty() ? std::string("./") : folder;
  int counted = 0;
  for (const std::string& name : platform::ListDirectory(listed)) {
    if (!MatchesScriptPattern(name) || platform::IsHiddenName(name) || IsMarkedFailed(name)) {
      continue;
    }
    if (platform::DirectoryExists(listed + name)) continue;
    if (visitor.AlreadyTaken(name)) continue;
    if (!visitor.HasCapacity()) break;
    ++counted;
    // In control mode a marker may arrive before its script: it counts, is kept, and is
    // looked at again by the next scan.
    if (platform::FileExists(settings_.link_dir + name)) visitor.HandleScript(name);
    if (!visitor.PauseAfterEntry() || counted >= limit) break;
  }
  return counted;
}

}  // namespace vor::script
