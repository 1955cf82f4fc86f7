// Test support: a program folder of its own for one test, laid out as an installation is
// (setup file, function list, ecodes.txt, wrnsr), with the built programs run against it
// through VOR_PROGRAM_DIR, the registry layer in a scratch folder, the simulated claims client
// from the build and the claims interface's log in the scratch folder.
#ifndef VOR_SCRIPT_CONSOLE_TESTS_INSTALLATION_H_
#define VOR_SCRIPT_CONSOLE_TESTS_INSTALLATION_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

namespace vor::script::testing {

// Folder of the built programs, libraries and the kavol/ jar folder, ending in '/'.
std::string BuiltProgramFolder();

class TestInstallation {
 public:
  explicit TestInstallation(const std::string& label);

  const std::string& root() const { return scratch_.path(); }
  // <root>program/: the program folder the programs see.
  std::string ProgramFolder() const { return root() + "program/"; }
  std::string LinkDir() const { return root() + "link/"; }
  std::string ResponseDir() const { return root() + "resp/"; }
  std::string LogFile() const { return root() + "log/wrnkol.log"; }

  // Writes the setup file: the default lines (logging on into LogFile(), LINKFILEDIR and
  // RESPONSEDIR as above) followed by `extra` lines (a later key does not override an
  // earlier one, so pass replacements through `replace`).
  void WriteSetup(const std::vector<std::string>& extra = {},
                  const std::vector<std::string>& replace = {}) const;
  // The program log's text ("" when none was written).
  std::string LogText() const;
  // Number of log lines that contain `text`.
  int CountLogLines(const std::string& text) const;

  // Writes each script (base name -> text) into <root>staging/, then renames them all into
  // LinkDir() as <base name>.klf: a scanning service sees every script whole, and all of them
  // at once.
  void DropAtOnce(const std::vector<std::pair<std::string, std::string>>& scripts) const;

  EnvironmentChanges Environment() const;

  // Runs wrnkolrun with these arguments in `working_dir` (default: the root).
  ProcessResult RunRunner(const std::vector<std::string>& arguments,
                          const std::string& working_dir = "") const;
  // Starts wrnkolsvc.
  std::unique_ptr<ChildProcess> StartService() const;

 private:
  ScratchFolder scratch_;
};

}  // namespace vor::script::testing

#endif  // VOR_SCRIPT_CONSOLE_TESTS_INSTALLATION_H_
