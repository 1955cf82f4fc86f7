// One run of the console runner: reads the program's setup, runs the script named on the
// command line (after the key script copy cc.dat), prints the response and stores it as a
// response file, with a control marker when control files are in use.
//
// Every message goes to `out`, one line each. The run never throws; whatever happens the
// process ends with exit code 0 (callers read the outcome from the output or the response
// file). One run per process: the claims interface is loaded and unloaded here.
#ifndef VOR_SCRIPT_CONSOLE_CONSOLE_RUNNER_H_
#define VOR_SCRIPT_CONSOLE_CONSOLE_RUNNER_H_

#include <ostream>
#include <string>
#include <vector>

namespace vor::script {

// Runs the console runner with the arguments after the program name. Returns the exit code.
int RunConsoleRunner(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace vor::script

#endif  // VOR_SCRIPT_CONSOLE_CONSOLE_RUNNER_H_
