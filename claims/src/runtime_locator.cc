/*
 * Finds the Java runtime library's path from three sources tried in order: the java_jre_dll
 * variable, the registry layer's CurrentVersion and RuntimeLib values, and the platform's
 * installed-runtime lookup. Each failing registry step logs which key or value failed, so the log
 * shows where the chain stopped.
 */
#include "runtime_locator.h"

#include <cstdlib>
#include <string>

#include "diagnostic_log.h"
#include "platform/java_runtime.h"
#include "platform/registry.h"

namespace lodgeline {
namespace {

using vor::platform::Hive;
using vor::platform::Registry;

constexpr const char* kRuntimeVariable = "java_jre_dll";
constexpr const char* kJavaSoftKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";

// Reads one string value the way the desktop system does: size first, then the value.
// Logs the failing step.
std::optional<std::string> ReadRegistryString(const std::string& key, const char* name) {
  if (!Registry::KeyExists(Hive::kLocalMachine, key)) {
    Log("Open of key failed. KeyPath: %s", key.c_str());
    return std::nullopt;
  }
  // Only whether the size query succeeds matters here; the size itself is not used.
  if (!Registry::QueryValueSize(Hive::kLocalMachine, key, name)) {
    Log("RegQueryValueEx failed on size read. SubKeyValue: %s", name);
    return std::nullopt;
  }
  std::optional<std::string> value = Registry::ReadString(Hive::kLocalMachine, key, name);
  if (!value) {
    Log("RegQueryValueEx failed on value read. SubKeyValue: %s", name);
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::string> RuntimeLibraryFromRegistry(const char* tag) {
  std::optional<std::string> version = ReadRegistryString(kJavaSoftKey, "CurrentVersion");
  if (!version) {
    Log("(%s) Retrieve of current current JVM version failed", tag);
    return std::nullopt;
  }
  // A CurrentVersion of 1.8, for example, gives the key SOFTWARE\JavaSoft\Java Runtime
  // Environment\1.8.
  const std::string version_key = std::string(kJavaSoftKey) + "\\" + *version;
  std::optional<std::string> library = ReadRegistryString(version_key, "RuntimeLib");
  if (!library) {
    Log("(%s) Retrieve of runtime library key failed. key: %s", tag, version_key.c_str());
    return std::nullopt;
  }
  return library;
}

std::optional<std::string> InstalledRuntimeLibrary() {
  return vor::platform::InstalledJavaRuntimeLibrary();
}

std::optional<std::string> LocateRuntimeLibrary(const char* tag) {
  const char* configured = std::getenv(kRuntimeVariable);
  // An empty value counts as unset. A set value is returned without checking that the file exists.
  if (configured != nullptr && configured[0] != '\0') return std::string(configured);

  // A registry failure has already logged its lines here; the search goes on to the installed
  // runtime.
  if (auto library = RuntimeLibraryFromRegistry(tag)) return library;

  if (auto library = InstalledRuntimeLibrary()) {
    Log("(%s) Using the installed Java runtime: %s", tag, library->c_str());
    return library;
  }
  Log("(%s) No Java runtime library found (%s, registry, JAVA_HOME, default JDK)", tag,
      kRuntimeVariable);
  return std::nullopt;
}

}  // namespace lodgeline
