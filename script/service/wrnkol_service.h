// TWRNKOLService: the script service. It reads its setup once, writes a key request at every
// start, then scans the link-file folder about ten times a second until it is told to stop:
// every ordinary script goes to a console runner process (wrnsr beside the service), key
// scripts run inside the service and are kept as the program folder's cc.dat.
//
// Events, in the order the service framework (wrnkolsvc's main) calls them: ServiceCreate,
// ServiceStart, ServiceExecute (returns when a stop request arrives), ServiceStop.
// ServicePause and ServiceContinue are called from ServiceExecute when the matching control
// request arrives; while paused no scan runs (finished runners are still reaped).
//
// Every drop runs at most once and is answered once: a TDropLedger in the program folder
// (wrnkolsvc.taken) records each script handed to a runner or run as a key script, with its
// runner, so a script still running, or kept in the folder by KEEPKLF, is passed over by later
// scans, also after a restart. A run cut off (its runner killed, over its time limit, or gone
// together with an earlier service) is answered with an ERROR response saying so, logged, and
// its script is set aside as <name>.failed; it is never run again, as it may have lodged. A
// script whose runner could not be started is released again (in control mode its marker is
// put back) and a later scan retries it.
//
// A drop is taken only when no process has it open for writing (TWriterProbe); entries that
// are not regular files (links, FIFOs, sockets, devices) are passed over with one log line
// each; drops larger than kol::kMaxScriptBytes are refused with a response. Runners that run
// longer than MAXRUNSECONDS (a setup key of this port, default 300) are ended.
//
// At most MAXRUNNERS runners (a setup key of this port; default twice the number of
// processors, at least 2) run at once: a larger drop waits in the folder for free places
// instead of starting hundreds of Java runtimes together.
//
// Runs on one thread; the runners are separate processes. Nothing here throws out of an event.
#ifndef VOR_SCRIPT_SERVICE_WRNKOL_SERVICE_H_
#define VOR_SCRIPT_SERVICE_WRNKOL_SERVICE_H_

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "drop_ledger.h"
#include "kolengine/execute_object.h"
#include "kolengine/setup_file.h"
#include "runner_launcher.h"
#include "script_folder_scan.h"
#include "service_control.h"
#include "writer_probe.h"

namespace vor::script {

// File names in the program folder.
inline constexpr const char* kRunnerProgramName = "wrnsr";
inline constexpr const char* kDropLedgerFileName = "wrnkolsvc.taken";
inline constexpr const char* kMaxRunnersKey = "MAXRUNNERS";
inline constexpr const char* kRunTimeLimitKey = "MAXRUNSECONDS";
// Longest a stop waits for running scripts before it ends them: well inside the unit's stop
// timeout (TimeoutStopSec=300).
inline constexpr std::chrono::seconds kStopWaitLimit(120);

// MAXRUNNERS as given in the setup: a positive integer, else twice the processors (at least 2).
size_t MaxRunnersSetting(const std::string& value);
// MAXRUNSECONDS as given in the setup: a positive number of seconds (at most a year), else 300.
std::chrono::seconds RunTimeLimitSetting(const std::string& value);

class TWRNKOLService : private TScanVisitor {
 public:
  // `control` delivers the stop, pause and continue requests; it must outlive the service.
  explicit TWRNKOLService(TServiceControl& control);
  TWRNKOLService(const TWRNKOLService&) = delete;
  TWRNKOLService& operator=(const TWRNKOLService&) = delete;

  void ServiceCreate();
  void ServiceStart();
  void ServiceExecute();
  void ServiceStop();
  void ServicePause();
  void ServiceContinue();

  // Runs one scan now (the body of ServiceExecute's loop, without its pauses).
  void ScanOnce();

  const kol::ProgramSettings& settings() const { return settings_; }
  size_t running_runners() const { return launcher_ ? launcher_->running() : 0; }

 private:
  // TScanVisitor
  bool AlreadyTaken(const std::string& name) override;
  bool FailedLastTime(const std::string& name) override;
  void PassOver(const std::string& name, const std::string& kind) override;
  bool HasCapacity() override;
  bool HandleScript(const std::string& name) override;
  bool PauseAfterEntry() override;

  void RunKeyScript(const std::string& name, const std::string& text);
  void StartRunner(const std::string& name);
  void RemoveHandledKeyScript(const std::string& name);
  void TakeDrop(const std::string& path);
  // True (logged once) when a runner for another script of the same response name runs.
  bool SharesResponseWithARunner(const std::string& name);
  // Answers a drop that will not run (or did not finish) with an ERROR response holding
  // `message`, sets its script aside as <name>.failed and logs `log_text`.
  void AnswerWithError(const std::string& name, const std::string& message,
                       const std::string& log_text);
  // A taken drop whose run ended without answering: answered with an ERROR response, unless
  // its response was written after it was taken (the run finished; only its clean-up was cut
  // off).
  void AnswerCutOff(const std::string& path, const std::string& reason);
  // Runs whose runner is gone without having been reaped by this service.
  void AnswerUnwatchedRuns(const std::string& reason);
  // Saves a response; when that fails the script is set aside and the text logged.
  void SaveResponse(kol::LineList& lines, const std::string& name);
  // Takes the queued control requests: stop ends the loop, pause and continue log.
  void ProcessControlRequests();
  void ReapRunners();
  void WaitForRunners();
  void Log(const std::string& message) const;
  void LogOnce(const std::string& key, const std::string& message);

  TServiceControl& control_;
  std::string program_folder_;
  kol::SetupFile setup_;
  kol::ProgramSettings settings_;
  kol::ScriptContext context_;
  std::unique_ptr<TRunnerLauncher> launcher_;
  std::unique_ptr<TDropLedger> ledger_;
  std::unique_ptr<TWriterProbe> writer_probe_;
  size_t max_runners_ = 0;
  std::chrono::seconds run_limit_{300};
  std::set<std::string> failed_last_time_;
  std::set<std::string> logged_once_;  // keys of the log lines written once per entry
  bool places_full_ = false;
  bool paused_ = false;
  bool terminated_ = false;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_WRNKOL_SERVICE_H_
