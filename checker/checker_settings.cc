/*
 * Reads and writes the checker's settings as values under kSettingsKey in the current user's hive
 * through the platform Registry wrapper; every read falls back to the caller's default when no
 * value comes back.
 */
#include "checker_settings.h"

#include "platform/registry.h"

namespace vor::checker {

using platform::Hive;
using platform::Registry;

std::string TCheckerSettings::Text(const char* name, const std::string& fallback) {
  return Registry::ReadString(Hive::kCurrentUser, kSettingsKey, name).value_or(fallback);
}

bool TCheckerSettings::Switch(const char* name, bool fallback) {
  // Any nonzero DWORD reads as on, 2 included, though WriteSwitch itself stores only 1 or 0.
  const auto value = Registry::ReadDword(Hive::kCurrentUser, kSettingsKey, name);
  return value ? *value != 0 : fallback;
}

void TCheckerSettings::WriteText(const char* name, const std::string& value) {
  Registry::WriteString(Hive::kCurrentUser, kSettingsKey, name, value);
}

void TCheckerSettings::WriteSwitch(const char* name, bool value) {
  Registry::WriteDword(Hive::kCurrentUser, kSettingsKey, name, value ? 1 : 0);
}

void TCheckerSettings::WriteSecret(const char* name) {
  Registry::WriteString(Hive::kCurrentUser, kSettingsKey, name, "");
}

}  // namespace vor::checker
