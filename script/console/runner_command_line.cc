/*
 * Turns the runner's arguments into a TRunnerCommandLine. Argument 0 is the script path as given,
 * and at most three more are checked against the two switches in any letter case. A non-switch in
 * the second position becomes the output folder. RunnerUsageLines returns one static list built on
 * first use.
 */
#include "runner_command_line.h"

#include <strings.h>

#include "platform/paths.h"

namespace vor::script {
namespace {

bool IsSwitch(const std::string& argument, const char* name) {
  return strcasecmp(argument.c_str(), name) == 0;
}

}  // namespace

TRunnerCommandLine TRunnerCommandLine::Parse(const std::vector<std::string>& arguments) {
  TRunnerCommandLine line;
  if (arguments.empty()) return line;
  line.script_path = arguments[0];
  // Only indexes 1 to 3 are read: in {"s.klf", "out", "x", "y", "/c"} the /c is never seen.
  for (size_t i = 1; i < arguments.size() && i <= 3; ++i) {
    const std::string& argument = arguments[i];
    if (IsSwitch(argument, "/c")) {
      line.use_control_file = true;
    } else if (IsSwitch(argument, "/k")) {
      line.keep_script = true;
    } else if (i == 1 && !argument.empty()) {
      line.output_dir = platform::WithTrailingSeparator(argument);
    }
  }
  return line;
}

const std::vector<std::string>& RunnerUsageLines() {
  static const std::vector<std::string> kLines = {
      "ERROR",
      "Script filname missing.",
      "Use format:",
      "  wrnkolrun.exe <SCRIPTNAME> [<OUTPUTPATH>] [/c] [/k]",
      "Where:",
      "  SCRIPTNAME - Name of KAVOL script",
      "  OUTPUTPATH - Path to write response (optional)",
      "  /c         - Control file switch.",
      "  /k         - Keep Script File.",
  };
  return kLines;
}

}  // namespace vor::script
