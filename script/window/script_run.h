// TScriptRun: runs one claim script at a time on a thread of its own, so that the window that
// started it stays responsive, and hands the output to the window while the script runs.
//
// A run is the window's steps 4 to 7 without the widgets: Reset, Execute, the session clean-up
// (CloseScriptSession: reset, destroy, forced unload on failure, each logged) and a second
// Reset. Signals are emitted on the run's thread and reach receivers in other threads queued:
// OutputArrived with each piece of script output (CR LF as written by the engine) while the
// script runs, then Finished with the response text exactly once per run.
//
// Stop() asks the run to end before its next line (the engine's interrupt hook: the response
// ends "Run stopped: the window was closed") and waits until it has ended, session clean-up
// and log lines included; the destructor does the same, so destroying the object never
// leaves a script or its claims session running. Start() and Stop() are called from the thread
// that owns the object (the interface thread).
#ifndef VOR_SCRIPT_WINDOW_SCRIPT_RUN_H_
#define VOR_SCRIPT_WINDOW_SCRIPT_RUN_H_

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

#include "kolengine/execute_object.h"

namespace vor::script {

class TScriptRun : public QObject {
  Q_OBJECT

 public:
  // Takes the program's context; its progress and interrupt hooks are pointed at this object.
  explicit TScriptRun(kol::ScriptContext context, QObject* parent = nullptr);
  ~TScriptRun() override;
  TScriptRun(const TScriptRun&) = delete;
  TScriptRun& operator=(const TScriptRun&) = delete;

  // Starts running `lines` (the script). False, and nothing started, while a run is under way.
  bool Start(kol::LineList lines);
  // Asks a run under way to stop before its next line and waits for it to end.
  void Stop();
  bool running() const { return running_.load(); }

  const kol::ScriptContext& context() const { return context_; }

 signals:
  void OutputArrived(const QString& text);
  void Finished(const QString& response, bool completed);

 private:
  void Run(kol::LineList lines);
  void Join();

  kol::ScriptContext context_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The engine's text (CR LF or CR line breaks) as the window shows it (LF).
QString DisplayText(std::string_view text);

}  // namespace vor::script

#endif  // VOR_SCRIPT_WINDOW_SCRIPT_RUN_H_
