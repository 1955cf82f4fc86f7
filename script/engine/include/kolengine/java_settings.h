// Java runtime selection and the environment writer, on the registry layer's local-machine
// hive (VOR_REGISTRY_DIR points it elsewhere in tests).
//
// The selection leaves one process-wide message behind that describes the last step it
// attempted. All functions are thread-safe (the message is guarded) and report failures only
// through their answer, the message or log lines.
#ifndef KOLENGINE_JAVA_SETTINGS_H_
#define KOLENGINE_JAVA_SETTINGS_H_

#include <string>
#include <string_view>

namespace kol {

class ProgramLog;
class SetupFile;

inline constexpr std::string_view kJavaRuntimeKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
inline constexpr std::string_view kEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Points CurrentVersion at `version` when its key exists. True when CurrentVersion now names it.
bool SelectJavaRuntime(std::string_view version);
// Tries 1.<start> down to 1.4 (a start below 4 means 5). True when one could be selected; the
// message then reads "JRE Version set to 1.<n>".
bool SelectNewestJavaRuntime(int start);
// The message of the last selection step.
std::string JavaSelectionMessage();

// Stores the env-1, env-2, ... entries (NAME^VALUE) of the setup as string values under the
// environment key (which must already exist), logging each step. The running process's own
// environment is not changed.
void WriteEnvironment(const SetupFile& setup, ProgramLog& log);

// When kavol_lib_path is unset, sets it in this process's environment to
// <program folder>kavol, where the build and the installation keep the claims client's jars.
// Returns the value in effect afterwards.
std::string ApplyDefaultJarFolder(const std::string& program_folder);

}  // namespace kol

#endif  // KOLENGINE_JAVA_SETTINGS_H_
