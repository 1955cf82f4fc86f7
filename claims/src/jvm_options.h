// The option list of the Java runtime, built from the environment:
//   1. "-Djava.class.path=.:" + the jar list of the folder named by kavol_lib_path
//      ("-Djava.class.path=." when there is none), then ":" + $CLASSPATH when set;
//   2. "-Xrunmic_supp" when lodge_winrunner_support is set and its agent library
//      (libmic_supp.so) can be found: a runtime that cannot load an agent library given to it
//      ends the whole host process, so a missing one is logged and the option left out;
//   3. "-Xint" when lodge_jit_off is set;
//   4. lodge_jit_option, then lodge_parm1 .. lodge_parm20 (each that is set; gaps are
//      skipped), with every "++" replaced by "=";
//   5. "-Dfile.encoding=UTF-8" unless an option above sets file.encoding, so that texts cross
//      between C and Java byte for byte whatever the host's locale.
// Building writes the log lines of each step (tag JVMInit).
#ifndef LODGELINE_JVM_OPTIONS_H_
#define LODGELINE_JVM_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodgeline {

// At most this many options are passed (enough for every source above).
inline constexpr size_t kMaxJvmOptions = 25;

// "++" replaced by "=", scanning left to right and going on after each replacement
// ("a++++b" gives "a==b").
std::string ReplaceDoublePlus(std::string_view value);

// True when the name ends in ".jar" (any case).
bool IsJarName(std::string_view name);

// The folder (with a trailing '/'), then ":" + folder + name for every jar in it that is not
// hidden, in bytewise name order. A folder that cannot be listed gives the folder alone (after
// a line on standard output).
std::string JarListFromDirectory(const std::string& folder, const char* tag);

// The jar list of the folder named by `variable`, or nullopt when it is unset.
std::optional<std::string> JarListFromEnvironment(const char* variable, const char* tag);

// The class-path option of item 1.
std::string BuildClassPathOption(const char* tag);

// True when the runtime would find the agent library lib<name>.so: in the runtime's own
// library folder (the parent of the folder of `runtime_library`) or on the loader's path.
bool AgentLibraryAvailable(const std::string& name, const std::string& runtime_library);

// The whole option list, in order. `runtime_library` is the path of the loaded libjvm.so.
std::vector<std::string> BuildJvmOptions(const char* tag, const std::string& runtime_library);

// Why the runtime would not start with these options, or nullopt when nothing is known against
// them. Covered: memory sizes the runtime answers by ending the whole host process (maximum
// heap below 4 MB, initial heap below 1 MB or above the maximum) and a thread stack below
// 136 KB (creation fails, and the runtime library then never creates a runtime in this
// process). As the runtime reads them, the last of -Xmx / -XX:MaxHeapSize=, -Xms /
// -XX:InitialHeapSize= and -Xss / -XX:ThreadStackSize= (kilobytes) counts, and a size of 0
// means the runtime's default. A size that is not a number is left to the runtime, which
// refuses it without ending the process.
std::optional<std::string> OptionThatStopsTheRuntime(const std::vector<std::string>& options);

}  // namespace lodgeline

#endif  // LODGELINE_JVM_OPTIONS_H_
