/*
 * Every lookup and edit scans one key's children or values in order with EqualsIgnoringCase, so
 * the earliest case-insensitive match wins. Find and FindOrCreate take components already split by
 * SplitKeyPath and descend one key at a time. Edits return whether the tree changed, and EditHive
 * in the registry uses that to skip rewriting an unchanged hive.
 */
#include "hive_tree.h"

#include <algorithm>

namespace vor::platform::internal {
namespace {

// Only bytes A to Z are folded, so multibyte UTF-8 characters compare byte for byte and "Ä"
// differs from "ä".
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameValue(const RegistryValue& a, const RegistryValue& b) {
  if (a.type != b.type) return false;
  // Only the field matching the type is compared, so two dwords of 3 are equal even if their text
  // fields differ.
  return a.type == ValueType::kDword ? a.dword == b.dword : a.text == b.text;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  // Using <= lets the text after the last separator be taken: for "A/B", start reaches 2, end
  // becomes 3 and "B" is kept. An empty path yields no components, which means the root.
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

HiveKey* HiveKey::FindChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (EqualsIgnoringCase(child->name(), name)) return child.get();
  }
  return nullptr;
}

HiveKey* HiveKey::GetOrAddChild(std::string_view name) {
  // Looking up first keeps one child per case-insensitive name: adding "foo" beside "FOO" returns
  // "FOO".
  if (HiveKey* existing = FindChild(name)) return existing;
  children_.push_back(std::make_unique<HiveKey>(std::string(name)));
  return children_.back().get();
}

bool HiveKey::RemoveChild(std::string_view name) {
  auto it = std::find_if(children_.begin(), children_.end(), [name](const auto& child) {
    return EqualsIgnoringCase(child->name(), name);
  });
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

const RegistryValue* HiveKey::FindValue(std::string_view name) const {
  for (const auto& entry : values_) {
    if (EqualsIgnoringCase(entry.name, name)) return &entry.value;
  }
  return nullptr;
}

bool HiveKey::SetValue(std::string_view name, const RegistryValue& value) {
  for (auto& entry : values_) {
    if (EqualsIgnoringCase(entry.name, name)) {
      // An identical rewrite reports no change, and an existing entry always keeps the case of its
      // stored name.
      if (SameValue(entry.value, value)) return false;
      entry.value = value;
      return true;
    }
  }
  values_.push_back(NamedValue{std::string(name), value});
  return true;
}

bool HiveKey::RemoveValue(std::string_view name) {
  auto it = std::find_if(values_.begin(), values_.end(), [name](const NamedValue& entry) {
    return EqualsIgnoringCase(entry.name, name);
  });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

const HiveKey* HiveKey::Find(const std::vector<std::string_view>& components) const {
  const HiveKey* key = this;
  for (std::string_view component : components) {
    key = key->FindChild(component);
    if (key == nullptr) return nullptr;
  }
  return key;
}

HiveKey* HiveKey::Find(const std::vector<std::string_view>& components) {
  return const_cast<HiveKey*>(static_cast<const HiveKey*>(this)->Find(components));
}

HiveKey* HiveKey::FindOrCreate(const std::vector<std::string_view>& components, bool* created) {
  *created = false;
  HiveKey* key = this;
  for (std::string_view component : components) {
    HiveKey* child = key->FindChild(component);
    if (child == nullptr) {
      // Once one component is created, each deeper component is missing as well and is created
      // too.
      child = key->GetOrAddChild(component);
      *created = true;
    }
    key = child;
  }
  return key;
}

}  // namespace vor::platform::internal
