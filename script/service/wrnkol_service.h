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
// Without control files every drop runs exactly once: a TDropLedger in the program folder
// (wrnkolsvc.taken) records each script handed to a runner or run as a key script, so a
// script still running, or kept in the folder by KEEPKLF, is passed over by later scans, also
// after a restart. A script whose runner could not be started is released again (in control
// mode its marker is put back) and a later scan retries it.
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
#include <string>

#include "drop_ledger.h"
#include "kolengine/execute_object.h"
#include "kolengine/setup_file.h"
#include "runner_launcher.h"
#include "script_folder_scan.h"
#include "service_control.h"

namespace vor::script {

// File names in the program folder.
inline constexpr const char* kRunnerProgramName = "wrnsr";
inline constexpr const char* kDropLedgerFileName = "wrnkolsvc.taken";
inline constexpr const char* kMaxRunnersKey = "MAXRUNNERS";

// MAXRUNNERS as given in the setup: a positive integer, else twice the processors (at least 2).
size_t MaxRunnersSetting(const std::string& value);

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
  bool HasCapacity() override;
  void HandleScript(const std::string& name) override;
  bool PauseAfterEntry() override;

  void RunKeyScript(const std::string& name, const std::string& text);
  void StartRunner(const std::string& name, const kol::LineList& lines);
  void RemoveHandledKeyScript(const std::string& name);
  void TakeDrop(const std::string& path);
  // Takes the queued control requests: stop ends the loop, pause and continue log.
  void ProcessControlRequests();
  void ReapRunners();
  void WaitForRunners();
  void Log(const std::string& message) const;

  TServiceControl& control_;
  std::string program_folder_;
  kol::SetupFile setup_;
  kol::ProgramSettings settings_;
  kol::ScriptContext context_;
  std::unique_ptr<TRunnerLauncher> launcher_;
  std::unique_ptr<TDropLedger> ledger_;  // only without control files
  size_t max_runners_ = 0;
  bool paused_ = false;
  bool terminated_ = false;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_WRNKOL_SERVICE_H_
