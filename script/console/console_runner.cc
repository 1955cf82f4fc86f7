#include "console_runner.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "kolengine/execute_object.h"
#include "kolengine/java_runtime_report.h"
#include "kolengine/java_settings.h"
#include "kolengine/phrase_keys.h"
#include "kolengine/program_log.h"
#include "kolengine/response_writer.h"
#include "kolengine/setup_file.h"
#include "kolengine/text_lines.h"
#include "lodgeline/lodgeline.h"
#include "platform/paths.h"
#include "runner_command_line.h"

namespace vor::script {
namespace {

// Console output uses the platform's line break: CR LF inside a text becomes LF.
std::string ConsoleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// One "WriteLn": the text and a line break, flushed so that the order with the engine's own
// echo of the printed output is kept.
void WriteLine(std::ostream& out, std::string_view text) {
  out << ConsoleText(text) << '\n';
  out.flush();
}

void WriteError(std::ostream& out, const std::string& message) {
  WriteLine(out, "ERROR");
  WriteLine(out, message);
}

// The folder part of a path, ending in '/', or "" when the path names no folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind(platform::kDirSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Everything a run needs that the program reads once at start.
struct RunnerStart {
  std::string program_folder;
  kol::ProgramSettings settings;
  kol::ScriptContext context;
};

void ReadProgramStart(RunnerStart& start) {
  kol::ScriptIntegrityCheck::SetEnabled(false);
  start.program_folder = platform::ProgramFolder();
  kol::ProgramLog& log = kol::ProgramLog::Global();
  kol::SetupFile setup = kol::ReadProgramSetup(start.program_folder, log);
  start.settings = kol::ProgramSettings::FromSetup(setup);
  kol::ApplyDefaultJarFolder(start.program_folder);

  start.context.program_folder = start.program_folder;
  start.context.syntax = {start.settings.delimiter, start.settings.qualifier};
  start.context.log = &log;
  start.context.switches = kol::EngineSwitches::Runner();
  start.context.switches.console_echo = true;
  kol::LoadFunctionList(start.program_folder, start.context.functions, log);
}

// Stores the response. Without an output folder the shared writer puts it into RESPONSEDIR;
// with one, the runner writes <output folder><base>.resp itself and, in control mode, the
// marker <output folder>control/<base>.resp holding ".". Returns whether the response itself
// was saved (a marker that could not be written is reported but does not lose the answer).
bool StoreResponse(const TRunnerCommandLine& command, const RunnerStart& start,
                   const std::string& file_name, kol::LineList& response, std::ostream& out) {
  kol::ProgramLog& log = kol::ProgramLog::Global();
  const std::string base = kol::ScriptBaseName(file_name);
  std::string error;
  if (command.output_dir.empty()) {
    if (!kol::WriteResponse(response, file_name, start.settings.response_dir,
                            command.use_control_file)) {
      // The shared writer gives no reason; a lost response must not pass unnoticed.
      const std::string message =
          "4:Could not response-Could not write " + start.settings.response_dir + base + ".resp";
      WriteError(out, message);
      log.Log("ERROR " + kol::EscapeControlChars(message));
      // The shared writer empties the list only once the response itself is saved.
      return response.empty();
    }
    return true;
  }
  if (!kol::SaveLinesFile(command.output_dir + base + ".resp", response, &error)) {
    const std::string message = "4:Could not response-" + error;
    WriteError(out, message);
    log.Log("ERROR " + kol::EscapeControlChars(message));
    return false;
  }
  if (!command.use_control_file) return true;
  response = {"."};
  const std::string control_dir = command.output_dir + std::string(kol::kControlFolder);
  const std::string marker = control_dir + base + ".resp";
  std::error_code ignored;
  std::filesystem::create_directories(control_dir, ignored);
  if (!kol::SaveLinesFile(marker, response, &error)) {
    const std::string message = "3:Could not load file '" + marker + "'-" + error;
    WriteError(out, message);
    log.Log("ERROR " + kol::EscapeControlChars(message));
  }
  return true;
}

void Run(const std::vector<std::string>& arguments, std::ostream& out) {
  RunnerStart start;
  ReadProgramStart(start);

  const TRunnerCommandLine command = TRunnerCommandLine::Parse(arguments);
  if (command.script_path.empty()) {
    for (const std::string& line : RunnerUsageLines()) WriteLine(out, line);
    return;
  }
  if (!command.output_dir.empty() && !platform::DirectoryExists(command.output_dir)) {
    WriteError(out, "1: Output directory '" + command.output_dir + "' does not exist.");
    return;
  }
  const std::string& script_path = command.script_path;
  if (!platform::FileExists(script_path)) {
    WriteError(out, "2:File " + script_path + " not found.");
    return;
  }
  const std::string script_folder = FolderOf(script_path);
  const std::string file_name = platform::BaseName(script_path);

  kol::LineList lines;
  kol::TKOLExecuteObject interpreter(start.context);

  // The selection still runs for a registry that names runtimes; the line names the runtime
  // the claims interface will load (or says how to name one), not the selection's registry text.
  kol::SelectNewestJavaRuntime(5);
  WriteLine(out, "Checking java version: " + kol::JavaRuntimeReport());

  loadLodgeline();  // its answer shows in the script's own claims calls

  std::string key_script;
  if (!kol::ReadWholeFile(start.program_folder + std::string(kol::kKeyScriptCopyName),
                          &key_script)) {
    key_script.clear();
  }
  std::string script_text;
  std::string error;
  // Never through a link, nothing but a regular file, and not beyond the size limit.
  if (kol::ReadDroppedScript(script_path, kol::kMaxScriptBytes, &script_text, &error) !=
      kol::DropReadResult::kRead) {
    WriteError(out, "3:Could not load file '" + script_path + "'-" + error);
    unloadLodgeline();
    return;
  }
  lines = kol::SplitTextLines(key_script + script_text);

  if (command.use_control_file) {
    std::remove((script_folder + std::string(kol::kControlFolder) + file_name).c_str());
  }

  interpreter.Reset();
  interpreter.Execute(lines);
  kol::CloseScriptSession(interpreter, kol::ProgramLog::Global());

  WriteLine(out, kol::ListText(lines));

  // The response first: the script goes only once its answer is safe. When the answer cannot
  // be saved the script must not run again (it may have lodged a claim): it is set aside, and
  // the answer is kept beside it and in the log.
  const kol::LineList response = lines;
  if (StoreResponse(command, start, file_name, lines, out)) {
    if (!command.keep_script) std::remove(script_path.c_str());
  } else {
    const std::string where = kol::SetAsideScript(script_path, response, command.keep_script);
    kol::ProgramLog::Global().Log("ERROR The response of " + kol::EscapeControlChars(script_path) +
                                  " was not saved; " + kol::EscapeControlChars(where) +
                                  ". The response was:\r\n" + kol::ListText(response));
  }

  interpreter.Reset();
  unloadLodgeline();
}

}  // namespace

int RunConsoleRunner(const std::vector<std::string>& arguments, std::ostream& out) {
  try {
    Run(arguments, out);
  } catch (const std::exception& failure) {
    WriteError(out, std::string("Internal error: ") + failure.what());
  } catch (...) {
    WriteError(out, "Internal error.");
  }
  return 0;
}

}  // namespace vor::script
