#include "runtime_locator.h"

#include <cstdlib>
#include <string>

#include "diagnostic_log.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace lodgeline {
namespace {

using vor::platform::Hive;
using vor::platform::Registry;

constexpr const char* kRuntimeVariable = "java_jre_dll";
constexpr const char* kJavaSoftKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
constexpr const char* kRuntimeInJdk = "lib/server/libjvm.so";

// Reads one string value the way the desktop system does: size first, then the value.
// Logs the failing step.
std::optional<std::string> ReadRegistryString(const std::string& key, const char* name) {
  if (!Registry::KeyExists(Hive::kLocalMachine, key)) {
    Log("Open of key failed. KeyPath: %s", key.c_str());
    return std::nullopt;
  }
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

std::optional<std::string> RuntimeInJdk(const std::string& home) {
  if (home.empty()) return std::nullopt;
  std::string candidate = vor::platform::JoinPath(home, kRuntimeInJdk);
  if (vor::platform::FileExists(candidate)) return candidate;
  return std::nullopt;
}

// The JDK home of a `java` launcher path: <home>/bin/java after resolving links.
std::optional<std::string> JdkHomeOfLauncher(const char* launcher) {
  char* resolved = realpath(launcher, nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string path(resolved);
  std::free(resolved);
  const std::string suffix = "/bin/java";
  if (path.size() <= suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return path.substr(0, path.size() - suffix.size());
}

}  // namespace

std::optional<std::string> RuntimeLibraryFromRegistry(const char* tag) {
  std::optional<std::string> version = ReadRegistryString(kJavaSoftKey, "CurrentVersion");
  if (!version) {
    Log("(%s) Retrieve of current current JVM version failed", tag);
    return std::nullopt;
  }
  const std::string version_key = std::string(kJavaSoftKey) + "\\" + *version;
  std::optional<std::string> library = ReadRegistryString(version_key, "RuntimeLib");
  if (!library) {
    Log("(%s) Retrieve of runtime library key failed. key: %s", tag, version_key.c_str());
    return std::nullopt;
  }
  return library;
}

std::optional<std::string> InstalledRuntimeLibrary() {
  if (const char* home = std::getenv("JAVA_HOME")) {
    if (auto library = RuntimeInJdk(home)) return library;
  }
  if (auto library = RuntimeInJdk("/usr/lib/jvm/default-java")) return library;
  if (auto home = JdkHomeOfLauncher("/etc/alternatives/java")) {
    if (auto library = RuntimeInJdk(*home)) return library;
  }
  return std::nullopt;
}

std::optional<std::string> LocateRuntimeLibrary(const char* tag) {
  const char* configured = std::getenv(kRuntimeVariable);
  if (configured != nullptr && configured[0] != '\0') return std::string(configured);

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
