#include "wrnkol_service.h"

#include <fcntl.h>
#include <sys/stat.h>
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
constexpr std::chrono::seconds kDefaultRunTimeLimit(300);
// Larger limits are taken as this one (a year), far from overflowing the clock's arithmetic.
constexpr std::chrono::seconds kLongestRunTimeLimit(366 * 24 * 3600);
// How long ended runners are given to be reaped.
constexpr std::chrono::seconds kEndedRunnerWait(10);
// Bound of the once-per-entry log memory; forgotten entries are logged again.
constexpr size_t kMaxLoggedOnce = 10000;

std::string Esc(const std::string& name) { return kol::EscapeControlChars(name); }

// Identity text of a file for once-per-entry log lines: a changed file is logged again.
std::string FileKey(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec) + ":" + std::to_string(st.st_size);
}

int64_t ModifiedNanoseconds(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Closes a descriptor on every path.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// The key script copy holds the pre-shared keys: readable by the service's user only, and
// replaced whole, so a runner starting meanwhile reads the old or the new copy, never half.
void SaveKeyScriptCopy(const std::string& path, const kol::LineList& lines) {
  std::string error;
  if (!WritePrivateFile(path, kol::ListText(lines), &error)) throw std::runtime_error(error);
}

// Reads an open script in chunks, line by line, only to tell whether it is a key script: a
// large drop is never held whole in the service. Of a very long line only its start is looked
// at (the key-script test only reads the start of a line).
bool StreamIsKeyScript(int fd, const std::string& path) {
  constexpr size_t kLineStart = 4096;
  kol::KeyScriptDetector detector;
  std::string line;
  bool rest_of_long_line = false;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw std::runtime_error("Cannot read file \"" + path + "\". " + std::strerror(errno));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c == '\r' || c == '\n') {
        if (!rest_of_long_line && detector.AddLine(line)) return true;
        line.clear();
        rest_of_long_line = false;
      } else if (!rest_of_long_line) {
        line += c;
        if (line.size() >= kLineStart) {
          if (detector.AddLine(line)) return true;
          rest_of_long_line = true;
        }
      }
    }
  }
  return !rest_of_long_line && !line.empty() && detector.AddLine(line);
}

}  // namespace

size_t MaxRunnersSetting(const std::string& value) {
  std::string_view text = kol::TrimBlanks(value);
  size_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc() && end == text.data() + text.size() && parsed > 0) return parsed;
  return std::max<size_t>(2, 2 * std::thread::hardware_concurrency());
}

std::chrono::seconds RunTimeLimitSetting(const std::string& value) {
  std::string_view text = kol::TrimBlanks(value);
  int64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc() && end == text.data() + text.size() && parsed > 0) {
    return std::chrono::seconds(std::min<int64_t>(parsed, kLongestRunTimeLimit.count()));
  }
  return kDefaultRunTimeLimit;
}

TWRNKOLService::TWRNKOLService(TServiceControl& control) : control_(control) {}

void TWRNKOLService::Log(const std::string& message) const {
  kol::ProgramLog::Global().Log(message);
}

void TWRNKOLService::LogOnce(const std::string& key, const std::string& message) {
  if (logged_once_.size() >= kMaxLoggedOnce) logged_once_.clear();
  if (logged_once_.insert(key).second) Log(message);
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
  run_limit_ = RunTimeLimitSetting(setup_.Value(kRunTimeLimitKey));
  launcher_ =
      std::make_unique<TRunnerLauncher>(program_folder_ + kRunnerProgramName, program_folder_);
  ledger_ = std::make_unique<TDropLedger>(program_folder_ + kDropLedgerFileName);
  std::string error;
  if (!ledger_->Load(&error)) Log("ERROR " + error);
  writer_probe_ = std::make_unique<TWriterProbe>(settings_.link_file_dir);
  Log("Service Created.");
}

void TWRNKOLService::ServiceStart() {
  Log("Service Started.");
  kol::WriteKeyRequest(settings_.response_dir, settings_.use_control_file);
  // Runs an earlier service handed over and that ended with it (a crash, a power cut).
  ledger_->Prune();
  // A runner started just before the crash, before its identity was saved, still counts.
  for (const std::string& path : ledger_->WithoutRunner()) {
    std::optional<TProcessIdentity> runner =
        TProcessIdentity::FindRunning(launcher_->program(), path);
    if (runner) ledger_->SetRunner(path, *runner);
  }
  AnswerUnwatchedRuns("its run was cut off: the service and its runner ended before it finished");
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
  ledger_->Prune();
  // Runners of an earlier service that have ended since, without answering.
  AnswerUnwatchedRuns(
      "its runner, started before the service was restarted, ended without answering");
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
  const std::string path = settings_.link_file_dir + name;
  // With control files the marker announces each run; a script kept after its run runs again
  // when a new marker comes. Without them, a kept drop is never run again.
  return settings_.use_control_file ? ledger_->IsInProgress(path) : ledger_->IsTaken(path);
}

bool TWRNKOLService::FailedLastTime(const std::string& name) {
  return failed_last_time_.count(name) > 0;
}

void TWRNKOLService::PassOver(const std::string& name, const std::string& kind) {
  const std::string path = settings_.link_file_dir + name;
  LogOnce("stray " + name + " " + FileKey(path),
          "Passed over " + Esc(name) + ": a " + kind + " is not a dropped script.");
}

bool TWRNKOLService::HasCapacity() {
  if (launcher_->running() < max_runners_) {
    places_full_ = false;
    return true;
  }
  ReapRunners();
  if (launcher_->running() < max_runners_) {
    places_full_ = false;
    return true;
  }
  if (!places_full_) {
    Log("All " + std::to_string(max_runners_) +
        " runner places are in use; waiting scripts start when a place is free.");
    places_full_ = true;
  }
  return false;
}

bool TWRNKOLService::PauseAfterEntry() {
  control_.Wait(kEntryPause);
  // A pause request waits for the end of the scan; a stop request ends it now.
  return !control_.stop_requested();
}

bool TWRNKOLService::SharesResponseWithARunner(const std::string& name) {
  const std::string base = kol::ScriptBaseName(name);
  for (const std::string& other : launcher_->tags()) {
    if (other == name || kol::ScriptBaseName(other) != base) continue;
    LogOnce("collision " + name + " " + FileKey(settings_.link_file_dir + name),
            "Script " + Esc(name) + " waits for " + Esc(other) + ": both answer in " + Esc(base) +
                ".resp.");
    return true;
  }
  return false;
}

bool TWRNKOLService::HandleScript(const std::string& name) {
  const std::string path = settings_.link_file_dir + name;
  if (SharesResponseWithARunner(name)) return false;
  try {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) {
        PassOver(name, "symbolic link");
        return false;
      }
      throw std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    FdCloser closer(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      throw std::runtime_error("Cannot read file \"" + path + "\". " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
      PassOver(name, "file that is not a regular file");
      return false;
    }
    if (writer_probe_->HasWriter(name, fd)) {
      LogOnce("writing " + name + " " + std::to_string(st.st_ino),
              "Script " + Esc(name) +
                  " is still open for writing; it runs when its writer has closed it.");
      return false;
    }
    failed_last_time_.erase(name);
    if (static_cast<uint64_t>(st.st_size) > kol::kMaxScriptBytes) {
      const std::string why = "it is " + std::to_string(st.st_size) +
                              " bytes long, more than the limit of " +
                              std::to_string(kol::kMaxScriptBytes) + " bytes";
      AnswerWithError(name, "ERROR Script " + name + " was not run: " + why + ".",
                      "ERROR Script " + Esc(name) + " refused: " + why);
      return true;
    }
    const bool key_script = StreamIsKeyScript(fd, path);
    Log("Running KOL Script " + Esc(name));
    if (key_script) {
      std::string text;
      std::string error;
      // The descriptor that was checked and probed is read again, not the path.
      if (kol::ReadOpenedScript(fd, path, kol::kMaxScriptBytes, &text, &error) !=
          kol::DropReadResult::kRead) {
        throw std::runtime_error(error);
      }
      RunKeyScript(name, text);
    } else {
      StartRunner(name);
    }
  } catch (const std::exception& failure) {
    failed_last_time_.insert(name);
    LogOnce("failed " + name + " " + FileKey(path) + " " + failure.what(),
            "Error processing script " + Esc(name) + ": " + failure.what());
  }
  return true;
}

void TWRNKOLService::RunKeyScript(const std::string& name, const std::string& text) {
  const kol::LineList script = kol::SplitTextLines(text);
  kol::LineList lines = script;
  // Taken before it runs: a key script that fails half-way is not run again by every scan.
  TakeDrop(settings_.link_file_dir + name);
  // It runs on the service's own thread: its time limit and a stop request end it.
  kol::ScriptContext key_context = context_;
  const auto deadline = std::chrono::steady_clock::now() + run_limit_;
  key_context.interrupt = [this, deadline](std::string* reason) {
    if (std::chrono::steady_clock::now() > deadline) {
      *reason = "the key script ran longer than " + std::to_string(run_limit_.count()) + " seconds";
      return true;
    }
    control_.Wait(std::chrono::milliseconds(0));
    if (control_.stop_requested()) {
      *reason = "the service is stopping";
      return true;
    }
    return false;
  };
  kol::TKOLExecuteObject interpreter(key_context);
  // Without Reset: TODAY, HHMM and HHMMSS stay undefined.
  if (interpreter.Execute(lines)) {
    SaveKeyScriptCopy(program_folder_ + std::string(kol::kKeyScriptCopyName), script);
  } else {
    // A key script that did not complete would fail (or hang) in front of every later script.
    Log("ERROR Key script " + Esc(name) + " did not complete; " +
        std::string(kol::kKeyScriptCopyName) + " was not replaced.");
  }
  SaveResponse(lines, name);
  ledger_->MarkEnded(settings_.link_file_dir + name);
  RemoveHandledKeyScript(name);
}

void TWRNKOLService::SaveResponse(kol::LineList& lines, const std::string& name) {
  const kol::LineList response = lines;
  if (kol::WriteResponse(lines, name, settings_.response_dir, settings_.use_control_file)) return;
  const std::string where =
      kol::SetAsideScript(settings_.link_file_dir + name, response, settings_.keep_klf);
  Log("ERROR The response of " + Esc(name) + " could not be written into " +
      settings_.response_dir + "; " + where + ". The response was:\r\n" + kol::ListText(response));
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

void TWRNKOLService::StartRunner(const std::string& name) {
  std::vector<std::string> arguments = {settings_.link_file_dir + name, "/c"};
  if (settings_.keep_klf) arguments.push_back("/k");

  const std::string marker = settings_.link_file_dir + std::string(kol::kControlFolder) + name;
  const std::string path = settings_.link_file_dir + name;
  if (settings_.use_control_file) std::remove(marker.c_str());
  TakeDrop(path);
  std::string error;
  pid_t pid = 0;
  if (launcher_->Start(arguments, name, &error, &pid)) {
    ledger_->SetRunner(path, TProcessIdentity::Of(pid).value_or(TProcessIdentity{pid, 0}));
    return;
  }
  // Not started: put the script back in line for a later scan.
  if (settings_.use_control_file) {
    int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd >= 0) close(fd);
  }
  ledger_->Release(path, nullptr);
  throw std::runtime_error(error);
}

void TWRNKOLService::AnswerWithError(const std::string& name, const std::string& message,
                                     const std::string& log_text) {
  const std::string path = settings_.link_file_dir + name;
  kol::LineList lines = kol::ErrorResponse(message);
  const kol::LineList response = lines;
  // Runners always leave a response marker (they are started with /c); so does this answer.
  if (kol::WriteResponse(lines, name, settings_.response_dir, true)) {
    const std::string parked = path + ".failed";
    const bool moved = std::rename(path.c_str(), parked.c_str()) == 0;
    Log(log_text + "; answered with ERROR" +
        (moved ? ", script kept as " + Esc(name) + ".failed" : std::string()) + ".");
    return;
  }
  const std::string where = kol::SetAsideScript(path, response, false);
  Log(log_text + "; the ERROR response could not be written into " + settings_.response_dir + "; " +
      Esc(where) + ". The response was:\r\n" + kol::ListText(response));
}

void TWRNKOLService::AnswerCutOff(const std::string& path, const std::string& reason) {
  const TDropEntry* entry = ledger_->Find(path);
  if (entry == nullptr) return;
  const int64_t taken_ns = entry->taken_ns;
  ledger_->MarkEnded(path);
  const std::string name = platform::BaseName(path);
  const std::string base = kol::ScriptBaseName(name);
  const std::string response = settings_.response_dir + base + ".resp";
  if (ModifiedNanoseconds(response) >= taken_ns) {
    // The run answered; only its clean-up was cut off. Finish it as the runner would have.
    const std::string marker =
        settings_.response_dir + std::string(kol::kControlFolder) + base + ".resp";
    if (!platform::FileExists(marker)) kol::SaveLinesFile(marker, {});
    if (!settings_.keep_klf) std::remove(path.c_str());
    Log("Script " + Esc(name) + " had answered before its run ended (" + reason + ").");
    return;
  }
  AnswerWithError(name,
                  "ERROR Run of " + name + " cut off: " + reason +
                      ". It was not run again; check whether its claims were lodged.",
                  "ERROR Run of script " + Esc(name) + " cut off: " + reason);
}

void TWRNKOLService::AnswerUnwatchedRuns(const std::string& reason) {
  for (const auto& [path, entry] : ledger_->Unwatched(launcher_->pids())) {
    AnswerCutOff(path, reason);
  }
}

void TWRNKOLService::ReapRunners() {
  if (!launcher_) return;
  for (const std::string& name : launcher_->EndOverdue(run_limit_)) {
    Log("ERROR Script " + Esc(name) + " ran longer than " + std::to_string(run_limit_.count()) +
        " seconds; its runner was ended.");
  }
  for (const TFinishedRunner& runner : launcher_->Reap()) {
    const std::string path = settings_.link_file_dir + runner.tag;
    if (runner.wait_status != 0) {
      Log("Runner for script " + Esc(runner.tag) + " ended with " +
          TRunnerLauncher::DescribeStatus(runner.wait_status));
    }
    if (runner.wait_status != 0 && ledger_->IsInProgress(path)) {
      std::string reason;
      if (runner.ended_by_us && terminated_) {
        reason = "the service stopped before its runner finished";
      } else if (runner.ended_by_us) {
        reason = "it ran longer than " + std::to_string(run_limit_.count()) +
                 " seconds and its runner was ended";
      } else {
        reason = "its runner ended with " + TRunnerLauncher::DescribeStatus(runner.wait_status);
      }
      AnswerCutOff(path, reason);
    }
    ledger_->MarkEnded(path);
  }
}

void TWRNKOLService::WaitForRunners() {
  if (!launcher_) return;
  ReapRunners();
  if (launcher_->running() == 0) return;
  Log("Waiting for " + std::to_string(launcher_->running()) + " running scripts to finish.");
  // A second stop request gives up waiting; the runners then finish on their own (a later
  // start answers those that did not). After kStopWaitLimit the runners are ended.
  const auto deadline = std::chrono::steady_clock::now() + kStopWaitLimit;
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
    if (launcher_->running() > 0 && std::chrono::steady_clock::now() > deadline) {
      Log("Ending " + std::to_string(launcher_->running()) +
          " running scripts: the service is stopping.");
      launcher_->EndAll();
      const auto reaped_by = std::chrono::steady_clock::now() + kEndedRunnerWait;
      while (launcher_->running() > 0 && std::chrono::steady_clock::now() < reaped_by) {
        control_.Wait(std::chrono::milliseconds(20));
        ReapRunners();
      }
      break;
    }
  }
}

}  // namespace vor::script
