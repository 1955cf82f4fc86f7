// Registry layer over hive files. Readers open the hive without a lock: writers only ever
// rename a complete file over it, so a reader sees one whole version. Parsed hives are cached
// by file content, so repeated reads of an unchanged hive cost one file read and a compare.
// Writers serialise on a per-hive mutex (threads) and an flock on "<hive>.lock" (processes),
// then read, edit and atomically replace the hive.
#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "file_io.h"
#include "hive_format.h"
#include "hive_tree.h"

namespace vor::platform {
namespace {

using internal::HiveKey;

constexpr const char* kSystemFolder = "/var/lib/vor";

const char* HiveFileName(Hive hive) {
  return hive == Hive::kCurrentUser ? "HKEY_CURRENT_USER.reg" : "HKEY_LOCAL_MACHINE.reg";
}

// The user's own hive is private; the machine hive is readable by every user, as a system
// registry is.
mode_t HiveFileMode(Hive hive) { return hive == Hive::kCurrentUser ? 0600 : 0644; }
mode_t HiveFolderMode(Hive hive) { return hive == Hive::kCurrentUser ? 0700 : 0755; }

std::string StripTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string UserFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return StripTrailingSlashes(config) + "/vor";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return StripTrailingSlashes(home) + "/.config/vor";
  return StripTrailingSlashes(std::string("/tmp/vor-") + std::to_string(::getuid()));
}

// The machine hive lives in the system folder when this user may write there (or create it),
// or may at least read a hive that exists there (writes then fail, as for a user without
// administrator rights); otherwise in the user's folder. Only answers: creating the folder is
// left to the first write.
std::string MachineFolder() {
  if (::access(kSystemFolder, F_OK) == 0) {
    if (::access(kSystemFolder, W_OK) == 0) return kSystemFolder;
    std::string hive = std::string(kSystemFolder) + "/" + HiveFileName(Hive::kLocalMachine);
    if (::access(hive.c_str(), R_OK) == 0) return kSystemFolder;
    return UserFolder();
  }
  return ::access("/var/lib", W_OK) == 0 ? kSystemFolder : UserFolder();
}

std::string HiveFolder(Hive hive) {
  const char* root = std::getenv("VOR_REGISTRY_DIR");
  if (root != nullptr && root[0] != '\0') return StripTrailingSlashes(root);
  return hive == Hive::kCurrentUser ? UserFolder() : MachineFolder();
}

// Last parsed version of each hive file, keyed by path. A damaged file caches as nullptr.
class HiveCache {
 public:
  std::shared_ptr<const HiveKey> Load(const std::string& path) {
    std::string contents;
    internal::ReadStatus status = internal::ReadWholeFile(path, &contents);
    if (status != internal::ReadStatus::kOk) return std::make_shared<HiveKey>(std::string());
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[path];
    if (!entry.valid || entry.contents != contents) {
      entry.tree = internal::ParseHive(contents);
      entry.contents = std::move(contents);
      entry.valid = true;
    }
    if (entry.tree == nullptr) return std::make_shared<HiveKey>(std::string());
    return entry.tree;
  }

  void Store(const std::string& path, std::string contents, std::unique_ptr<HiveKey> tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[path];
    entry.contents = std::move(contents);
    entry.tree = std::move(tree);
    entry.valid = true;
  }

 private:
  struct Entry {
    bool valid = false;
    std::string contents;
    std::shared_ptr<const HiveKey> tree;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

HiveCache& Cache() {
  static HiveCache* cache = new HiveCache();  // never destroyed: usable from exit handlers
  return *cache;
}

std::mutex& WriterMutex(Hive hive) {
  static auto* mutexes = new std::mutex[2];  // never destroyed, like the cache
  return mutexes[hive == Hive::kCurrentUser ? 0 : 1];
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Outcome of an edit: whether the tree changed (and must be written) and the answer the
// public call gives when the write succeeds.
struct EditResult {
  bool changed;
  bool answer;
};

// Runs `edit` on the current hive under the writer locks and writes the result back.
// False when the hive is damaged (it is left untouched), cannot be read or cannot be written.
template <typename Edit>
bool EditHive(Hive hive, Edit edit) {
  const std::string folder = HiveFolder(hive);
  const std::string path = folder + "/" + HiveFileName(hive);
  std::lock_guard<std::mutex> thread_lock(WriterMutex(hive));
  if (!internal::MakeFolders(folder, HiveFolderMode(hive))) return false;
  internal::ExclusiveFileLock process_lock(path + ".lock", HiveFileMode(hive));
  if (!process_lock.locked()) return false;

  std::string contents;
  mode_t mode = HiveFileMode(hive);
  internal::ReadStatus status = internal::ReadWholeFile(path, &contents, &mode);
  if (status == internal::ReadStatus::kError) return false;
  std::unique_ptr<HiveKey> tree = internal::ParseHive(contents);
  if (tree == nullptr) return false;

  EditResult result = edit(*tree);
  if (!result.changed) return result.answer;
  std::string updated = internal::SerializeHive(*tree);
  if (!internal::ReplaceFileAtomically(path, updated, mode)) return false;
  Cache().Store(path, std::move(updated), std::move(tree));
  return result.answer;
}

std::shared_ptr<const HiveKey> LoadHive(Hive hive) {
  return Cache().Load(Registry::HiveFile(hive));
}

bool WriteValue(Hive hive, std::string_view key, std::string_view name,
                const RegistryValue& value) {
  if (HasNul(key) || HasNul(name) || HasNul(value.text)) return false;
  const auto components = internal::SplitKeyPath(key);
  return EditHive(hive, [&](HiveKey& root) {
    bool created = false;
    HiveKey* target = root.FindOrCreate(components, &created);
    bool changed = target->SetValue(name, value);
    return EditResult{created || changed, true};
  });
}

}  // namespace

std::string Registry::HiveFile(Hive hive) { return HiveFolder(hive) + "/" + HiveFileName(hive); }

bool Registry::KeyExists(Hive hive, std::string_view key) {
  if (HasNul(key)) return false;
  return LoadHive(hive)->Find(internal::SplitKeyPath(key)) != nullptr;
}

bool Registry::CreateKey(Hive hive, std::string_view key) {
  if (HasNul(key)) return false;
  const auto components = internal::SplitKeyPath(key);
  return EditHive(hive, [&](HiveKey& root) {
    bool created = false;
    root.FindOrCreate(components, &created);
    return EditResult{created, true};
  });
}

bool Registry::DeleteKey(Hive hive, std::string_view key) {
  if (HasNul(key)) return false;
  auto components = internal::SplitKeyPath(key);
  if (components.empty()) return false;  // the hive's root cannot be deleted
  std::string_view leaf = components.back();
  components.pop_back();
  return EditHive(hive, [&](HiveKey& root) {
    HiveKey* parent = root.Find(components);
    bool removed = parent != nullptr && parent->RemoveChild(leaf);
    return EditResult{removed, removed};
  });
}

std::optional<RegistryValue> Registry::Read(Hive hive, std::string_view key,
                                            std::string_view name) {
  if (HasNul(key) || HasNul(name)) return std::nullopt;
  auto tree = LoadHive(hive);
  const HiveKey* found = tree->Find(internal::SplitKeyPath(key));
  if (found == nullptr) return std::nullopt;
  const RegistryValue* value = found->FindValue(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<std::string> Registry::ReadString(Hive hive, std::string_view key,
                                                std::string_view name) {
  std::optional<RegistryValue> value = Read(hive, key, name);
  if (!value || value->type != ValueType::kString) return std::nullopt;
  return std::move(value->text);
}

std::optional<uint32_t> Registry::ReadDword(Hive hive, std::string_view key,
                                            std::string_view name) {
  std::optional<RegistryValue> value = Read(hive, key, name);
  if (!value || value->type != ValueType::kDword) return std::nullopt;
  return value->dword;
}

std::optional<size_t> Registry::QueryValueSize(Hive hive, std::string_view key,
                                               std::string_view name) {
  std::optional<RegistryValue> value = Read(hive, key, name);
  if (!value) return std::nullopt;
  return value->type == ValueType::kDword ? sizeof(uint32_t) : value->text.size() + 1;
}

bool Registry::WriteString(Hive hive, std::string_view key, std::string_view name,
                           std::string_view value) {
  RegistryValue entry;
  entry.type = ValueType::kString;
  entry.text = std::string(value);
  return WriteValue(hive, key, name, entry);
}

bool Registry::WriteDword(Hive hive, std::string_view key, std::string_view name, uint32_t value) {
  RegistryValue entry;
  entry.type = ValueType::kDword;
  entry.dword = value;
  return WriteValue(hive, key, name, entry);
}

bool Registry::DeleteValue(Hive hive, std::string_view key, std::string_view name) {
  if (HasNul(key) || HasNul(name)) return false;
  const auto components = internal::SplitKeyPath(key);
  return EditHive(hive, [&](HiveKey& root) {
    HiveKey* target = root.Find(components);
    bool removed = target != nullptr && target->RemoveValue(name);
    return EditResult{removed, removed};
  });
}

std::vector<std::string> Registry::SubKeys(Hive hive, std::string_view key) {
  std::vector<std::string> names;
  if (HasNul(key)) return names;
  auto tree = LoadHive(hive);
  if (const HiveKey* found = tree->Find(internal::SplitKeyPath(key))) {
    for (const auto& child : found->children()) names.push_back(child->name());
  }
  return names;
}

std::vector<std::string> Registry::ValueNames(Hive hive, std::string_view key) {
  std::vector<std::string> names;
  if (HasNul(key)) return names;
  auto tree = LoadHive(hive);
  if (const HiveKey* found = tree->Find(internal::SplitKeyPath(key))) {
    for (const internal::NamedValue& entry : found->values()) names.push_back(entry.name);
  }
  return names;
}

}  // namespace vor::platform
