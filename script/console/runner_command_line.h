// The command line of the console runner:
//
//   wrnkolrun <SCRIPTNAME> [<OUTPUTPATH>] [/c] [/k]
//
// Argument 1 is the script's path. Argument 2 is the folder for the response file unless it
// is a switch. The switches /c (control files) and /k (keep the script file) are recognised in
// positions 2 to 4 in any letter case; further arguments are ignored.
#ifndef VOR_SCRIPT_CONSOLE_RUNNER_COMMAND_LINE_H_
#define VOR_SCRIPT_CONSOLE_RUNNER_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace vor::script {

struct TRunnerCommandLine {
  std::string script_path;  // empty when argument 1 is missing or empty
  std::string output_dir;   // with a trailing '/', or empty when none was given
  bool use_control_file = false;
  bool keep_script = false;

  // Parses the arguments after the program name.
  static TRunnerCommandLine Parse(const std::vector<std::string>& arguments);
};

// The usage lines printed when argument 1 is missing, one entry per line.
const std::vector<std::string>& RunnerUsageLines();

}  // namespace vor::script

#endif  // VOR_SCRIPT_CONSOLE_RUNNER_COMMAND_LINE_H_
