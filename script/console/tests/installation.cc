/*
 * Lays out a private installation for one test in its scratch folder and runs the built programs
 * against it. The constructor creates the program, link, response and registry folders, copies the
 * two data files, links wrnsr to the built wrnkolrun and writes the default setup. Environment
 * points the programs at this layout, and RunRunner and StartService use it, capturing output in
 * the root.
 */
#include "installation.h"

#include <filesystem>

#ifndef VOR_BIN_DIR
#error "VOR_BIN_DIR must name the folder of the built programs"
#endif
#ifndef VOR_EXAMPLES_DIR
#error "VOR_EXAMPLES_DIR must name the examples folder"
#endif

namespace fs = std::filesystem;

namespace vor::script::testing {
namespace {

// A data file the programs expect in their program folder: the built copy, else the source.
std::string DataFile(const std::string& name) {
  // Prefers the build folder's copy and falls back to the examples folder.
  std::string built = BuiltProgramFolder() + name;
  if (fs::exists(built)) return built;
  return std::string(VOR_EXAMPLES_DIR) + "/" + name;
}

}  // namespace

std::string BuiltProgramFolder() { return std::string(VOR_BIN_DIR) + "/"; }

TestInstallation::TestInstallation(const std::string& label) : scratch_(label) {
  fs::create_directories(ProgramFolder());
  fs::create_directories(LinkDir());
  fs::create_directories(ResponseDir());
  fs::create_directories(root() + "registry");
  for (const char* name : {"kavonline_function_calls.txt", "ecodes.txt"}) {
    fs::copy_file(DataFile(name), ProgramFolder() + name, fs::copy_options::overwrite_existing);
  }
  fs::create_symlink(BuiltProgramFolder() + "wrnkolrun", ProgramFolder() + "wrnsr");
  WriteSetup();
}

void TestInstallation::WriteSetup(const std::vector<std::string>& extra,
                                  const std::vector<std::string>& replace) const {
  std::vector<std::string> lines = {"LOGGING=yes", "LOGDATAFILE=" + LogFile(),
                                    "LINKFILEDIR=" + LinkDir(), "RESPONSEDIR=" + ResponseDir()};
  for (const std::string& line : replace) {
    // The key is the text through '=', so "RESPONSEDIR=/x/" replaces the default RESPONSEDIR line
    // in place. A key matching no default adds nothing, and a line without '=' yields key "" and
    // replaces every default line.
    const std::string key = line.substr(0, line.find('=') + 1);
    for (std::string& existing : lines) {
      if (existing.rfind(key, 0) == 0) existing = line;
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  WriteFile(ProgramFolder() + "wrnkolsvc.inf", text);
}

std::string TestInstallation::LogText() const {
  std::string text = ReadFile(LogFile());
  // A text of "<missing>" from ReadFile is taken as no log.
  return text == "<missing>" ? std::string() : text;
}

int TestInstallation::CountLogLines(const std::string& text) const {
  int count = 0;
  for (const std::string& line : SplitLines(LogText())) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

void TestInstallation::DropAtOnce(
    const std::vector<std::pair<std::string, std::string>>& scripts) const {
  // Whole files are written under staging first; rename on the same file system then moves each
  // into LinkDir in one step, so no partly written .klf is ever seen there.
  const std::string staging = root() + "staging/";
  fs::create_directories(staging);
  for (const auto& [base, text] : scripts) WriteFile(staging + base + ".klf", text);
  for (const auto& [base, text] : scripts) {
    fs::rename(staging + base + ".klf", LinkDir() + base + ".klf");
  }
}

// CLASSPATH is removed so the test process's own value does not reach the programs.
EnvironmentChanges TestInstallation::Environment() const {
  return {{"VOR_PROGRAM_DIR", ProgramFolder()},
          {"VOR_REGISTRY_DIR", root() + "registry"},
          {"kavol_lib_path", BuiltProgramFolder() + "kavol"},
          {"lodge_api_log", root() + "lodgeline.log"},
          {"CLASSPATH", std::nullopt}};
}

ProcessResult TestInstallation::RunRunner(const std::vector<std::string>& arguments,
                                          const std::string& working_dir) const {
  std::vector<std::string> argv = {BuiltProgramFolder() + "wrnkolrun"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, Environment(), working_dir.empty() ? root() : working_dir, root());
}

std::unique_ptr<ChildProcess> TestInstallation::StartService() const {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{BuiltProgramFolder() + "wrnkolsvc"}, Environment(), root(), root());
}

}  // namespace vor::script::testing
