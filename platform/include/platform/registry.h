// Registry layer: the two hives of the desktop registry (current user, local machine) kept as
// files under a root folder.
//
// Root folder: $VOR_REGISTRY_DIR when set (both hives); otherwise the current-user hive lives
// under $XDG_CONFIG_HOME/vor (or ~/.config/vor) and the local-machine hive under /var/lib/vor
// (falling back to the user folder when that is not writable and holds no readable hive).
// The files are HKEY_CURRENT_USER.reg and HKEY_LOCAL_MACHINE.reg, a text format described
// in docs/platform.md.
//
// Key paths use '\' or '/' between names (empty names are skipped, so "\A\B" is "A\B"; the
// empty path is the hive's root) and are compared without regard to ASCII case; the case a key
// or value name was created with is kept for enumeration. Names and values may hold any byte
// but NUL (a call given a NUL fails). Values are strings or 32-bit DWORDs.
//
// Every write is a read-modify-write of the hive file under an exclusive file lock, written to
// a temporary file, fsynced and renamed over the hive, so concurrent writers in several
// processes lose nothing and a crash never leaves a torn hive. Readers need no lock: they see
// one whole version of the file. A damaged hive file reads as empty, and every write to it
// fails (returns false) and leaves it untouched, so nothing in it is lost silently.
//
// Thread-safe. Failures are reported through the return values; nothing throws.
#ifndef VOR_PLATFORM_REGISTRY_H_
#define VOR_PLATFORM_REGISTRY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::platform {

enum class Hive { kCurrentUser, kLocalMachine };

enum class ValueType { kString, kDword };

struct RegistryValue {
  ValueType type = ValueType::kString;
  std::string text;    // for kString
  uint32_t dword = 0;  // for kDword
};

class Registry {
 public:
  // True when the key exists.
  static bool KeyExists(Hive hive, std::string_view key);
  // Creates the key and every missing parent. True when it exists afterwards.
  static bool CreateKey(Hive hive, std::string_view key);
  // Deletes the key, its values and its subkeys. True when it existed.
  static bool DeleteKey(Hive hive, std::string_view key);

  // nullopt when the key or value does not exist.
  static std::optional<RegistryValue> Read(Hive hive, std::string_view key, std::string_view name);
  // The value when it exists and is a string.
  static std::optional<std::string> ReadString(Hive hive, std::string_view key,
                                               std::string_view name);
  // The value when it exists and is a DWORD.
  static std::optional<uint32_t> ReadDword(Hive hive, std::string_view key, std::string_view name);
  // Size in bytes a string value needs including its NUL (4 for a DWORD); nullopt when absent.
  static std::optional<size_t> QueryValueSize(Hive hive, std::string_view key,
                                              std::string_view name);

  // Writes a value, creating the key (and parents) when missing. False on an I/O failure.
  static bool WriteString(Hive hive, std::string_view key, std::string_view name,
                          std::string_view value);
  static bool WriteDword(Hive hive, std::string_view key, std::string_view name, uint32_t value);
  // True when the value existed and was removed.
  static bool DeleteValue(Hive hive, std::string_view key, std::string_view name);

  // Names of the direct subkeys / values of a key, in creation order; empty when absent.
  static std::vector<std::string> SubKeys(Hive hive, std::string_view key);
  static std::vector<std::string> ValueNames(Hive hive, std::string_view key);

  // Path of the file holding the hive (for diagnostics and tests).
  static std::string HiveFile(Hive hive);
};

}  // namespace vor::platform

#endif  // VOR_PLATFORM_REGISTRY_H_
