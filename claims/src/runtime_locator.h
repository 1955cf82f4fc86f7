// Finds the file of the Java runtime library (libjvm.so) to load. Sources, first that gives a
// path wins:
//   1. the environment variable java_jre_dll (an empty value counts as unset);
//   2. the registry layer: HKEY_LOCAL_MACHINE "SOFTWARE\JavaSoft\Java Runtime Environment",
//      value CurrentVersion, then the key of that version, value RuntimeLib;
//   3. the installed OpenJDK: $JAVA_HOME, then /usr/lib/jvm/default-java, then the JDK that
//      the system's `java` alternative points to; each as <home>/lib/server/libjvm.so.
// A path from sources 1 or 2 is used as given even when it does not load (the caller then
// fails); source 3 only offers files that exist. Every step writes its log lines.
#ifndef LODGELINE_RUNTIME_LOCATOR_H_
#define LODGELINE_RUNTIME_LOCATOR_H_

#include <optional>
#include <string>

namespace lodgeline {

// `tag` names the calling step in the log lines.
std::optional<std::string> LocateRuntimeLibrary(const char* tag);

// Source 2 alone (nullopt, after its log lines, when the registry does not name a library).
std::optional<std::string> RuntimeLibraryFromRegistry(const char* tag);

// Source 3 alone: libjvm.so of the installed OpenJDK, or nullopt.
std::optional<std::string> InstalledRuntimeLibrary();

}  // namespace lodgeline

#endif  // LODGELINE_RUNTIME_LOCATOR_H_
