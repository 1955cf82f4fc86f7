// The console runner's line about the Java runtime on a system without the Windows registry's
// JavaSoft keys: which runtime library the claims interface will load, found in the order it
// looks (java_jre_dll, the registry layer's CurrentVersion/RuntimeLib, the installed OpenJDK),
// or that none was found and how to name one. Reads only; thread-safe.
#ifndef KOLENGINE_JAVA_RUNTIME_REPORT_H_
#define KOLENGINE_JAVA_RUNTIME_REPORT_H_

#include <string>

namespace kol {

// One of:
//   "Java runtime from java_jre_dll: <path>"
//   "java_jre_dll names <path>, which does not exist: set it to the path of libjvm.so"
//   "Java runtime <version> from the registry: <path>"
//   "Java runtime found: <path>"
//   "No Java runtime found: install OpenJDK (apt install openjdk-17-jre-headless) or set
//    java_jre_dll to the path of libjvm.so"
std::string JavaRuntimeReport();

}  // namespace kol

#endif  // KOLENGINE_JAVA_RUNTIME_REPORT_H_
