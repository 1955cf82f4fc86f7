#include "wrnkol_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "kolengine/function_list.h"
#include "kolengine/java_settings.h"
#include "kolengine/phrase_keys.h"
#include "kolengine/program_log.h"
#include "kolengine/response_writer.h"
#include "kolengine/text_lines.h"
#include "platform/paths.h"
#include "private_file.h"

namespace vor::script {
namespace {

constexpr std::chrono::milliseconds kScanPause(100);
constexpr std::chrono::milliseconds kEntryPause(50);
constexpr std::chrono::milliseconds kStopPoll(100);

// The key script copy holds the pre-shared keys: readable by the service's user only, and
// replaced whole, so a runner starting meanwhile reads the old or the new copy, never half.
void SaveKeyScriptCopy(const std::string& path, const kol::LineList& lines) {
  std::string error;
  if (!WritePrivateFile(path, kol::ListText(lines), &error)) throw std::runtime_error(error);
}

}  // namespace

size_t MaxRunnersSetting(const std::string& value) {
  std::string_view text = kol::TrimBlanks(value);
  size_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc() && end == text.data() + text.size() && parsed > 0) return parsed;
  return std::max<size_t>(2, 2 * std::thread::hardware_concurrency());
}

TWRNKOLService::TWRNKOLService(TServiceControl& control) : control_(control) {}

void TWRNKOLService::Log(const std::string& message) const {
  kol::ProgramLog::Global().Log(message);
}

void TWRNKOLService::ServiceCreate() {
  kol::ScriptIntegrityCheck::SetEnabled(false);
  program_folder_ = platform::ProgramFolder();
  kol::ProgramLog& log = kol::ProgramLog::Global();
  setup_ = kol::ReadProgramSetup(program_folder_, log);
  settings_ = kol::ProgramSettings::FromSetup(setup_);
  kol::WriteEnvironment(setup_, log);
  kol::ApplyDefaultJarFolder(program_folder_);

  context_.program_folder = program_folder_;
  context_.syntax = {settings_.delimiter, settings_.qualifier};
  context_.log = &log;
  context_.switches = kol::EngineSwitches::Runner();
  kol::LoadFunctionList(program_folder_, context_.functions, log);
  context_.error_codes.Load(program_folder_ + std::string(kol::kErrorCodeListFileName));

  max_runners_ = MaxRunnersSetting(setup_.Value(kMaxRunnersKey));
  launcher_ =
      std::make_unique<TRunnerLauncher>(program_folder_ + kRunnerProgramName, program_folder_);
  if (!settings_.use_control_file) {
    ledger_ = std::make_unique<TDropLedger>(program_folder_ + kDropLedgerFileName);
    std::string error;
    if (!ledger_->Load(&error)) Log("ERROR " + error);
  }
  Log("Service Created.");
}

void TWRNKOLService::ServiceStart() {
  Log("Service Started.");
  kol::WriteKeyRequest(settings_.response_dir, settings_.use_control_file);
}

void TWRNKOLService::ServiceStop() {
  WaitForRunners();
  Log("Service Stopped.");
}

void TWRNKOLService::ServicePause() { Log("Service Paused."); }

void TWRNKOLService::ServiceContinue() { Log("Service Continued."); }

void TWRNKOLService::ServiceExecute() {
  while (!terminated_) {
    if (!paused_) ScanOnce();
    control_.Wait(std::chrono::milliseconds(0));
    ProcessControlRequests();
    if (terminated_) break;
    control_.Wait(kScanPause);
    ProcessControlRequests();
    if (paused_) ReapRunners();
  }
}

void TWRNKOLService::ScanOnce() {
  ReapRunners();
  if (ledger_) ledger_->Prune();
  TScanSettings scan{settings_.link_file_dir, settings_.use_control_file,
                     settings_.files_per_cycle};
  TScriptFolderScan(scan).Run(*this);
}

void TWRNKOLService::ProcessControlRequests() {
  TControlRequest request;
  while (control_.Next(&request)) {
    switch (request) {
      case TControlRequest::kStop:
        terminated_ = true;
        break;
      case TControlRequest::kPause:
        if (!paused_ && !terminated_) {
          paused_ = true;
          ServicePause();
        }
        break;
      case TControlRequest::kContinue:
        if (paused_ && !terminated_) {
          paused_ = false;
          ServiceContinue();
        }
        break;
    }
  }
}

bool TWRNKOLService::AlreadyTaken(const std::string& name) {
  return ledger_ && ledger_->IsTaken(settings_.link_file_dir + name);
}

bool TWRNKOLService::HasCapacity() {
  if (launcher_->running() < max_runners_) return true;
  ReapRunners();
  return launcher_->running() < max_runners_;
}

bool TWRNKOLService::PauseAfterEntry() {
  control_.Wait(kEntryPause);
  // A pause request waits for the end of the scan; a stop request ends it now.
  return !control_.stop_requested();
}

void TWRNKOLService::HandleScript(const std::string& name) {
  const std::string path = settings_.link_file_dir + name;
  try {
    std::string text;
    std::string error;
    if (!kol::ReadWholeFile(path, &text, &error)) throw std::runtime_error(error);
    Log("Running KOL Script " + name);
    if (kol::IsKeyScript(text)) {
      RunKeyScript(name, text);
    } else {
      StartRunner(name, kol::SplitTextLines(text));
    }
  } catch (const std::exception& failure) {
    Log("Error processing script " + name + ": " + failure.what());
  }
}

void TWRNKOLService::RunKeyScript(const std::string& name, const std::string& text) {
  kol::LineList lines = kol::SplitTextLines(text);
  // Taken before it runs: a key script that fails half-way is not run again by every scan.
  if (ledger_) TakeDrop(settings_.link_file_dir + name);
  SaveKeyScriptCopy(program_folder_ + std::string(kol::kKeyScriptCopyName), lines);
  kol::TKOLExecuteObject interpreter(context_);
  interpreter.Execute(lines);  // without Reset: TODAY, HHMM and HHMMSS stay undefined
  kol::WriteResponse(lines, name, settings_.response_dir, settings_.use_control_file);
  RemoveHandledKeyScript(name);
}

void TWRNKOLService::RemoveHandledKeyScript(const std::string& name) {
  if (settings_.use_control_file) {
    std::remove((settings_.link_file_dir + std::string(kol::kControlFolder) + name).c_str());
  }
  if (!settings_.keep_klf) std::remove((settings_.link_file_dir + name).c_str());
}

void TWRNKOLService::TakeDrop(const std::string& path) {
  std::string error;
  if (ledger_->MarkTaken(path, &error)) return;
  // Gone meanwhile: nothing to run. Otherwise only the saved copy failed; the drop is still
  // taken for the life of this process.
  if (!ledger_->IsTaken(path)) throw std::runtime_error(error);
  Log("ERROR " + error);
}

void TWRNKOLService::StartRunner(const std::string& name, const kol::LineList& lines) {
  const std::string answer = kol::ScriptIntegrityCheck::Check(lines);
  if (answer != "OK") throw std::runtime_error("Script Secuirty " + answer);
  std::vector<std::string> arguments = {settings_.link_file_dir + name, "/c"};
  if (settings_.keep_klf) arguments.push_back("/k");

  const std::string marker = settings_.link_file_dir + std::string(kol::kControlFolder) + name;
  const std::string path = settings_.link_file_dir + name;
  if (settings_.use_control_file) {
    std::remove(marker.c_str());
  } else {
    TakeDrop(path);
  }
  std::string error;
  if (launcher_->Start(arguments, name, &error)) return;
  // Not started: put the script back in line for a later scan.
  if (settings_.use_control_file) {
    int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  } else {
    ledger_->Release(path, nullptr);
  }
  throw std::runtime_error(error);
}

void TWRNKOLService::ReapRunners() {
  if (!launcher_) return;
  for (const TFinishedRunner& runner : launcher_->Reap()) {
    if (runner.wait_status != 0) {
      Log("Runner for script " + runner.tag + " ended with " +
          TRunnerLauncher::DescribeStatus(runner.wait_status));
    }
  }
}

void TWRNKOLService::WaitForRunners() {
  if (!launcher_) return;
  ReapRunners();
  if (launcher_->running() == 0) return;
  Log("Waiting for " + std::to_string(launcher_->running()) + " running scripts to finish.");
  // A second stop request gives up waiting; the runners then finish on their own.
  int stops_seen = 0;
  TControlRequest request;
  while (control_.Next(&request)) {
    if (request == TControlRequest::kStop) ++stops_seen;
  }
  while (launcher_->running() > 0) {
    control_.Wait(kStopPoll);
    while (control_.Next(&request)) {
      if (request == TControlRequest::kStop) ++stops_seen;
    }
    ReapRunners();
    if (stops_seen > 0) {
      Log("Stopped waiting for " + std::to_string(launcher_->running()) + " running scripts.");
      break;
    }
  }
}

}  // namespace vor::script
