// The checker's settings in the registry layer: HKEY_CURRENT_USER,
// "Software\Lodgeline API setup checker\MiscSettings". Texts are string values, switches
// DWORDs (0/1). A value that is absent or of the other kind reads as the default given.
//
// Pass phrases are never written in the clear: Write*Secret always stores an empty text (see
// docs/adaptcheck.md), so the keys exist as the settings table lists them but hold nothing.
//
// Values built into the checker (the default crypto pass phrase of the agency's certificate
// files, the internal test pass phrase, the addresses of the agency) are settings as well,
// read through Text() with their built-in value as default; they are not written back.
#ifndef VOR_CHECKER_CHECKER_SETTINGS_H_
#define VOR_CHECKER_CHECKER_SETTINGS_H_

#include <string>

namespace vor::checker {

inline constexpr const char* kApplicationTitle = "Lodgeline API setup checker";
inline constexpr const char* kSettingsKey =
    "Software\\Lodgeline API setup checker\\MiscSettings";

class TCheckerSettings {
 public:
  static std::string Text(const char* name, const std::string& fallback);
  static bool Switch(const char* name, bool fallback);
  static void WriteText(const char* name, const std::string& value);
  static void WriteSwitch(const char* name, bool value);
  // Keeps the key of a pass phrase but never its value.
  static void WriteSecret(const char* name);
};

}  // namespace vor::checker

#endif  // VOR_CHECKER_CHECKER_SETTINGS_H_
