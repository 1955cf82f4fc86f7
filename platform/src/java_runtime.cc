/*
 * Looks for lib/server/libjvm.so as a regular file under three JDK homes in turn: JAVA_HOME,
 * /usr/lib/jvm/default-java, and the home found by resolving /etc/alternatives/java. The first hit
 * wins.
 */
#include "platform/java_runtime.h"

#include <cstdlib>

#include "platform/paths.h"

namespace vor::platform {
namespace {

constexpr const char* kRuntimeInJdk = "lib/server/libjvm.so";

std::optional<std::string> RuntimeInJdk(const std::string& home) {
  if (home.empty()) return std::nullopt;
  std::string candidate = JoinPath(home, kRuntimeInJdk);
  if (FileExists(candidate)) return candidate;
  return std::nullopt;
}

// The JDK home of a `java` launcher path: <home>/bin/java after resolving links.
std::optional<std::string> JdkHomeOfLauncher(const char* launcher) {
  // With a null buffer, realpath allocates the result, which is freed below. It fails if any link
  // in the chain is broken.
  char* resolved = realpath(launcher, nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string path(resolved);
  std::free(resolved);
  const std::string suffix = "/bin/java";
  // A bare "/bin/java" is rejected because it would give an empty home.
  if (path.size() <= suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return path.substr(0, path.size() - suffix.size());
}

}  // namespace

std::optional<std::string> InstalledJavaRuntimeLibrary() {
  if (const char* home = std::getenv("JAVA_HOME")) {
    if (auto library = RuntimeInJdk(home)) return library;
  }
  if (auto library = RuntimeInJdk("/usr/lib/jvm/default-java")) return library;
  if (auto home = JdkHomeOfLauncher("/etc/alternatives/java")) {
    if (auto library = RuntimeInJdk(*home)) return library;
  }
  return std::nullopt;
}

}  // namespace vor::platform
