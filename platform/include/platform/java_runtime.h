// Where the Java runtime library of the installed OpenJDK lies, for the programs that host or
// report a Java runtime (the claims interface, the script runners).
#ifndef VOR_PLATFORM_JAVA_RUNTIME_H_
#define VOR_PLATFORM_JAVA_RUNTIME_H_

#include <optional>
#include <string>

namespace vor::platform {

// <home>/lib/server/libjvm.so of the first of: $JAVA_HOME, /usr/lib/jvm/default-java, the JDK
// that the system's `java` alternative (/etc/alternatives/java, links resolved) belongs to.
// Only files that exist are offered; nullopt when none does.
std::optional<std::string> InstalledJavaRuntimeLibrary();

}  // namespace vor::platform

#endif  // VOR_PLATFORM_JAVA_RUNTIME_H_
