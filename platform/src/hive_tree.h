// In-memory model of one registry hive: a tree of keys, each with named values.
//
// Key and value names are compared without regard to ASCII case and keep the case they were
// created with. Subkeys and values stay in creation order; rewriting a value keeps its place
// and its original name. Not thread-safe: one tree is used by one thread, or shared read-only.
#ifndef VOR_PLATFORM_SRC_HIVE_TREE_H_
#define VOR_PLATFORM_SRC_HIVE_TREE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace vor::platform::internal {

// ASCII-only, locale-independent case-insensitive equality.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Splits a key path on '\' and '/', dropping empty components ("\A\\B/" gives A, B).
std::vector<std::string_view> SplitKeyPath(std::string_view path);

struct NamedValue {
  std::string name;
  RegistryValue value;
};

class HiveKey {
 public:
  explicit HiveKey(std::string name) : name_(std::move(name)) {}
  HiveKey(const HiveKey&) = delete;
  HiveKey& operator=(const HiveKey&) = delete;

  const std::string& name() const { return name_; }

  const std::vector<std::unique_ptr<HiveKey>>& children() const { return children_; }
  HiveKey* FindChild(std::string_view name) const;
  // Returns the existing child of that name, or a new one appended last.
  HiveKey* GetOrAddChild(std::string_view name);
  // True when a child of that name existed; it is destroyed with its whole subtree.
  bool RemoveChild(std::string_view name);

  const std::vector<NamedValue>& values() const { return values_; }
  const RegistryValue* FindValue(std::string_view name) const;
  // True when the stored value changed (a new value, or a different type or content).
  bool SetValue(std::string_view name, const RegistryValue& value);
  // True when a value of that name existed.
  bool RemoveValue(std::string_view name);

  // The key at `components` below this one, or nullptr.
  const HiveKey* Find(const std::vector<std::string_view>& components) const;
  HiveKey* Find(const std::vector<std::string_view>& components);
  // The key at `components`, creating missing keys; `*created` tells whether any was made.
  HiveKey* FindOrCreate(const std::vector<std::string_view>& components, bool* created);

 private:
  std::string name_;
  std::vector<std::unique_ptr<HiveKey>> children_;
  std::vector<NamedValue> values_;
};

}  // namespace vor::platform::internal

#endif  // VOR_PLATFORM_SRC_HIVE_TREE_H_
