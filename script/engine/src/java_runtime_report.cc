/*
 * Builds a one-line description of the Java runtime library that would be used. It checks the
 * java_jre_dll environment variable first, then the registry's CurrentVersion and that version's
 * RuntimeLib, and then an installed runtime found by the platform layer.
 */
#include "kolengine/java_runtime_report.h"

#include <cstdlib>
#include <optional>

#include "kolengine/java_settings.h"
#include "platform/java_runtime.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace kol {

std::string JavaRuntimeReport() {
  using vor::platform::Hive;
  using vor::platform::Registry;
  const char* configured = std::getenv("java_jre_dll");
  // A variable that is set but empty counts as unset, and the search falls through to the
  // registry.
  if (configured != nullptr && configured[0] != '\0') {
    if (vor::platform::FileExists(configured)) {
      return std::string("Java runtime from java_jre_dll: ") + configured;
    }
    return std::string("java_jre_dll names ") + configured +
           ", which does not exist: set it to the path of libjvm.so";
  }
  const std::string key(kJavaRuntimeKey);
  // Both registry values must be present, otherwise the search moves on to the installed-runtime
  // check.
  if (std::optional<std::string> version =
          Registry::ReadString(Hive::kLocalMachine, key, "CurrentVersion")) {
    if (std::optional<std::string> library =
            Registry::ReadString(Hive::kLocalMachine, key + "\\" + *version, "RuntimeLib")) {
      return "Java runtime " + *version + " from the registry: " + *library;
    }
  }
  if (std::optional<std::string> installed = vor::platform::InstalledJavaRuntimeLibrary()) {
    return "Java runtime found: " + *installed;
  }
  return "No Java runtime found: install OpenJDK (apt install openjdk-17-jre-headless) or set "
         "java_jre_dll to the path of libjvm.so";
}

}  // namespace kol
