/*
 * Assembles the Java runtime's start-up option list from environment variables, and checks a
 * finished list for memory sizes the runtime cannot survive. BuildJvmOptions starts with
 * BuildClassPathOption, which joins the jar lists from JarListFromEnvironment and
 * JarListFromDirectory. It then adds agent, interpreter, free-form and numbered options, and
 * appends a default encoding last. OptionThatStopsTheRuntime reads such a list through SizeOption
 * and ParseMemorySize, keeps the last value of each heap or stack setting, and compares it with
 * the measured minimums.
 */
#include "jvm_options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "diagnostic_log.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"

namespace lodgeline {
namespace {

constexpr int kMaxNumberedParms = 20;
constexpr const char* kEncodingOption = "-Dfile.encoding=UTF-8";

const char* GetEnvironment(const char* name) { return std::getenv(name); }

// Limits of the runtime shipped with the platform (OpenJDK 17), measured: a smaller maximum heap
// or initial heap ends the process during creation, a smaller thread stack fails creation.
constexpr unsigned long long kKilobyte = 1024;
// All three limits are in bytes, which is how ParseMemorySize returns sizes: 4194304, 1048576 and
// 139264.
constexpr unsigned long long kMinMaxHeap = 4 * kKilobyte * kKilobyte;
constexpr unsigned long long kMinInitialHeap = kKilobyte * kKilobyte;
constexpr unsigned long long kMinThreadStack = 136 * kKilobyte;

// A runtime memory size: decimal digits with an optional k, m, g or t (any case), times
// `unit`. nullopt when the text is not such a size or does not fit.
std::optional<unsigned long long> ParseMemorySize(std::string_view text, unsigned long long unit) {
  // The caller's unit applies only to a bare number. A suffix replaces it rather than multiplying
  // it, so ThreadStackSize=1m (unit 1024) gives 1048576.
  unsigned long long multiplier = unit;
  if (!text.empty()) {
    unsigned long long suffix = 0;
    switch (text.back()) {
      case 'k':
      case 'K':
        suffix = kKilobyte;
        break;
      case 'm':
      case 'M':
        suffix = kKilobyte * kKilobyte;
        break;
      case 'g':
      case 'G':
        suffix = kKilobyte * kKilobyte * kKilobyte;
        break;
      case 't':
      case 'T':
        suffix = kKilobyte * kKilobyte * kKilobyte * kKilobyte;
        break;
      default:
        break;
    }
    if (suffix != 0) {
      multiplier = suffix;
      text.remove_suffix(1);
    }
  }
  // Nineteen digits at most keeps the running value below 2^64 (nineteen nines is about 1e19,
  // under about 1.8e19), so the loop cannot wrap. A bare suffix with no digits is refused.
  if (text.empty() || text.size() > 19) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Dividing instead of multiplying finds overflow without wrapping. For example, "4m" gives 4 *
  // 1048576 = 4194304, but 17179869184g is 2^64 and is refused.
  if (value > ~0ULL / multiplier) return std::nullopt;
  return value * multiplier;
}

// The size given by `option` when it starts with one of `prefixes` (value in `unit`s unless
// suffixed); *matched tells whether it was such an option at all.
std::optional<unsigned long long> SizeOption(const std::string& option,
                                             std::initializer_list<std::string_view> prefixes,
                                             unsigned long long unit, bool* matched) {
  for (std::string_view prefix : prefixes) {
    // rfind from position 0 only tests for a prefix. The first prefix that matches wins, and the
    // rest of the option alone decides the size, even when it is malformed.
    if (option.rfind(prefix, 0) == 0) {
      *matched = true;
      return ParseMemorySize(std::string_view(option).substr(prefix.size()), unit);
    }
  }
  *matched = false;
  return std::nullopt;
}

}  // namespace

std::string ReplaceDoublePlus(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  // Pairs are matched left to right, and the second '+' of each pair is skipped. So "a+++b"
  // becomes "a=+b": a lone '+' left over is kept.
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+' && i + 1 < value.size() && value[i + 1] == '+') {
      result += '=';
      ++i;
    } else {
      result += value[i];
    }
  }
  return result;
}

bool IsJarName(std::string_view name) {
  constexpr std::string_view kJar = ".jar";
  if (name.size() < kJar.size()) return false;
  return strncasecmp(name.data() + name.size() - kJar.size(), kJar.data(), kJar.size()) == 0;
}

std::string JarListFromDirectory(const std::string& folder, const char* tag) {
  const std::string base = vor::platform::WithTrailingSeparator(folder);
  // The folder itself leads the list, and each jar's full path follows after a separator.
  std::string list = base;
  if (!vor::platform::DirectoryExists(base)) {
    std::printf(
        "(%s) opendir() failed - directory %s either doesn't exist, or you don't have the right "
        "permissions on it",
        tag, base.c_str());
    std::fflush(stdout);
    return list;
  }
  for (const std::string& name : vor::platform::ListDirectory(base)) {
    if (vor::platform::IsHiddenName(name) || !IsJarName(name)) continue;
    list += vor::platform::kPathListSeparator;
    list += base;
    list += name;
  }
  return list;
}

std::optional<std::string> JarListFromEnvironment(const char* variable, const char* tag) {
  const char* folder = GetEnvironment(variable);
  if (folder == nullptr) {
    Log("(%s) No entry found for environment variable %s", tag, variable);
    return std::nullopt;
  }
  Log("(%s) Found %s : retrieving files from path %s ", tag, variable, folder);
  return JarListFromDirectory(folder, "getFileNamesFromDir");
}

std::string BuildClassPathOption(const char* tag) {
  // The current directory always comes first. For example, kavol_lib_path=/x holding a.jar, plus
  // CLASSPATH=/y, gives ".:/x/:/x/a.jar:/y" after the equals sign, with ':' standing for the
  // platform separator.
  std::string option = "-Djava.class.path=.";
  if (std::optional<std::string> jars =
          JarListFromEnvironment("kavol_lib_path", "getFileNamesFromEnv")) {
    option += vor::platform::kPathListSeparator;
    option += *jars;
  } else {
    Log("(%s) No kavol_lib_path environment variable found", tag);
  }
  if (const char* class_path = GetEnvironment("CLASSPATH")) {
    option += vor::platform::kPathListSeparator;
    option += class_path;
  } else {
    Log("(%s) No CLASSPATH environment variable found", tag);
  }
  return option;
}

bool AgentLibraryAvailable(const std::string& name, const std::string& runtime_library) {
  const std::string file = "lib" + name + ".so";
  const size_t server_end = runtime_library.rfind('/');
  if (server_end != std::string::npos) {
    // For /j/lib/server/libjvm.so, server_end is the last '/' and lib_end is the one before
    // "server", so /j/lib/libmic_supp.so is checked. The conditional start keeps the subtraction
    // from going below zero when the only '/' is the first byte.
    const size_t lib_end = runtime_library.rfind('/', server_end == 0 ? 0 : server_end - 1);
    if (lib_end != std::string::npos &&
        vor::platform::FileExists(runtime_library.substr(0, lib_end + 1) + file)) {
      return true;
    }
  }
  std::string error;
  // Otherwise the bare file name is tried through the dynamic loader, whose search path decides.
  // The error text is not used.
  return vor::platform::DynamicLibrary::Open(file, &error).loaded();
}

std::vector<std::string> BuildJvmOptions(const char* tag, const std::string& runtime_library) {
  std::vector<std::string> options;
  options.push_back(BuildClassPathOption(tag));
  if (GetEnvironment("lodge_winrunner_support") != nullptr) {
    Log("(%s) lodge_winrunner_support set", tag);
    // Only the variable's presence matters: any value, even an empty one, turns this on.
    if (AgentLibraryAvailable("mic_supp", runtime_library)) {
      options.emplace_back("-Xrunmic_supp");
    } else {
      Log("(%s) agent library libmic_supp.so not found: -Xrunmic_supp left out", tag);
    }
  }
  if (GetEnvironment("lodge_jit_off") != nullptr) {
    Log("(%s) lodge_jit_off set", tag);
    options.emplace_back("-Xint");
  }
  if (const char* jit_option = GetEnvironment("lodge_jit_option")) {
    Log("(%s) lodge_jit_option='%s'", tag, jit_option);
    options.push_back(ReplaceDoublePlus(jit_option));
  }
  for (int number = 1; number <= kMaxNumberedParms; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "lodge_parm%d", number);
    // An unset number is skipped without ending the loop, so lodge_parm3 is still read when
    // lodge_parm2 is unset.
    if (const char* value = GetEnvironment(name)) options.push_back(ReplaceDoublePlus(value));
  }
  bool encoding_given = false;
  // The scan covers every earlier source, including the class path and the numbered options. Any
  // -Dfile.encoding= found there suppresses the default.
  for (const std::string& option : options) {
    if (option.rfind("-Dfile.encoding=", 0) == 0) encoding_given = true;
  }
  if (!encoding_given) options.emplace_back(kEncodingOption);
  return options;
}

std::optional<std::string> OptionThatStopsTheRuntime(const std::vector<std::string>& options) {
  // The last occurrence of each setting counts; an unreadable one clears what came before.
  std::optional<unsigned long long> max_heap, initial_heap, stack;
  std::string max_heap_option, initial_heap_option, stack_option;
  for (const std::string& option : options) {
    bool matched = false;
    auto size = SizeOption(option, {"-Xmx", "-XX:MaxHeapSize="}, 1, &matched);
    if (matched) {
      max_heap = size;
      max_heap_option = option;
      continue;
    }
    size = SizeOption(option, {"-Xms", "-XX:InitialHeapSize="}, 1, &matched);
    if (matched) {
      initial_heap = size;
      initial_heap_option = option;
      continue;
    }
    size = SizeOption(option, {"-Xss"}, 1, &matched);
    // -Xss is tried first, with unit 1. Only an option that is not -Xss is tried as
    // -XX:ThreadStackSize=, whose bare numbers are kilobytes: ThreadStackSize=136 gives 139264,
    // exactly the minimum.
    if (!matched) size = SizeOption(option, {"-XX:ThreadStackSize="}, kKilobyte, &matched);
    if (matched) {
      stack = size;
      stack_option = option;
    }
  }
  // Zero is skipped because it asks for the runtime default. An unreadable size (nullopt) is
  // skipped too, so the runtime is left to reject it.
  if (max_heap && *max_heap != 0 && *max_heap < kMinMaxHeap) {
    return "'" + max_heap_option + "': maximum heap below 4 MB ends the process";
  }
  if (initial_heap && *initial_heap != 0 && *initial_heap < kMinInitialHeap) {
    return "'" + initial_heap_option + "': initial heap below 1 MB ends the process";
  }
  // This is reached only after both single limits pass: -Xmx2m -Xms8m reports the maximum heap,
  // while -Xmx8m -Xms16m ends up here. A zero maximum means the default, so no comparison is made
  // then.
  if (max_heap && initial_heap && *max_heap != 0 && *initial_heap > *max_heap) {
    return "'" + initial_heap_option + "' above '" + max_heap_option +
           "': an initial heap above the maximum ends the process";
  }
  if (stack && *stack != 0 && *stack < kMinThreadStack) {
    return "'" + stack_option + "': a thread stack below 136 KB makes creation fail";
  }
  return std::nullopt;
}

}  // namespace lodgeline
