/*
 * Selects the Java runtime version recorded in the registry, and writes environment variables
 * listed in a setup file into the registry. The two selection functions leave a status text in a
 * shared message. JavaSelectionMessage returns that message under the same mutex, so another
 * thread can read it.
 */
#include "kolengine/java_settings.h"

#include <cstdlib>
#include <mutex>

#include "kolengine/program_log.h"
#include "kolengine/setup_file.h"
#include "kolengine/text_lines.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace kol {
namespace {

using vor::platform::Hive;
using vor::platform::Registry;

std::mutex g_message_lock;
std::string g_message;  // guarded by g_message_lock

void SetMessage(std::string message) {
  std::lock_guard<std::mutex> hold(g_message_lock);
  g_message = std::move(message);
}

}  // namespace

std::string JavaSelectionMessage() {
  std::lock_guard<std::mutex> hold(g_message_lock);
  return g_message;
}

bool SelectJavaRuntime(std::string_view version) {
  const std::string v(version);
  const std::string root(kJavaRuntimeKey);
  // Each step stores the text for its own failure before it runs, so an early return leaves a
  // message that names the step that failed.
  SetMessage("Unable to open Root Key \"HKEY_LOCAL_MACHINE\"");
  if (!Registry::KeyExists(Hive::kLocalMachine, root + "\\" + v)) {
    SetMessage("JRE " + v + " not installed OR access to Registry Entry not allowed.");
    return false;
  }
  SetMessage("Unable to Key \"" + root + "\"");
  if (!Registry::KeyExists(Hive::kLocalMachine, root)) return false;
  SetMessage("Unable to read Key Value \"" + root + "\\CurrentVersion\"");
  const std::string current =
      Registry::ReadString(Hive::kLocalMachine, root, "CurrentVersion").value_or("");
  // The stored version is compared with blanks trimmed, and an equal value is not written again.
  if (TrimBlanks(current) == v) {
    SetMessage("JRE Already Set to " + v);
    return true;
  }
  SetMessage("Unable to update Key Value \"" + root + "\\CurrentVersion\"");
  if (!Registry::WriteString(Hive::kLocalMachine, root, "CurrentVersion", v)) return false;
  SetMessage("OK");
  return true;
}

bool SelectNewestJavaRuntime(int start) {
  // Tries 1.<start> down to 1.4 and stops at the first version that can be selected. A start of 3
  // or less begins at 1.5. For example, start 7 tries 1.7, 1.6, 1.5 and then 1.4.
  int minor = start > 3 ? start : 5;
  for (;;) {
    if (minor < 4) {
      SetMessage(
          "Unable to Set KAVOL java settings: No suitable JRE installed OR Registry Access "
          "denied.");
      return false;
    }
    if (SelectJavaRuntime("1." + std::to_string(minor))) {
      SetMessage("JRE Version set to 1." + std::to_string(minor));
      return true;
    }
    --minor;
  }
}

void WriteEnvironment(const SetupFile& setup, ProgramLog& log) {
  const std::string key(kEnvironmentKey);
  // Reads env-1, env-2 and so on in turn, and stops at the first missing or empty entry, so a gap
  // ends the list.
  for (int n = 1;; ++n) {
    const std::string entry = setup.Value("env-" + std::to_string(n));
    if (entry.empty()) break;
    const size_t caret = entry.find('^');
    // An entry without '^' names a variable with an empty value.
    const std::string name = entry.substr(0, caret);
    // For example, "APP_DIR^/opt/app" gives the name APP_DIR and the value /opt/app.
    const std::string value = caret == std::string::npos ? std::string() : entry.substr(caret + 1);
    const char* current = std::getenv(name.c_str());
    // Only the current process environment is compared. A variable that already holds the value is
    // just logged.
    if (current != nullptr && value == current) {
      log.Log("Environment variable " + name + " OK.");
      continue;
    }
    log.Log(entry + " was not set");
    if (!Registry::KeyExists(Hive::kLocalMachine, key)) {
      log.Log("Could not open \"environment\" key");
      continue;
    }
    if (!Registry::WriteString(Hive::kLocalMachine, key, name, value)) {
      log.Log("Could not write Environment Variable " + entry +
              ": the registry could not be written");
    }
  }
  // Nothing to broadcast on this platform: programs read the stored values when they start.
}

std::string ApplyDefaultJarFolder(const std::string& program_folder) {
  // An existing kavol_lib_path wins. Otherwise <program_folder>/kavol is set, without overwriting,
  // and returned.
  if (const char* current = std::getenv("kavol_lib_path")) return current;
  const std::string folder = vor::platform::JoinPath(program_folder, "kavol");
  ::setenv("kavol_lib_path", folder.c_str(), 0);
  return folder;
}

}  // namespace kol
