// The control requests of the service, delivered as signals: SIGTERM, SIGINT and SIGHUP stop it,
// SIGUSR1 pauses it and SIGUSR2 lets it continue.
//
// The constructor blocks these signals in the calling thread, so it must run in main() before
// any other thread exists (threads started later, the Java runtime's included, inherit the
// mask and never take the signals). Signals are then taken synchronously by Wait(), which is
// also the service's pause between scans: a control request ends the pause at once.
// Processes started by the service get the default mask back (see TRunnerLauncher).
//
// One instance per process; not thread-safe.
#ifndef VOR_SCRIPT_SERVICE_SERVICE_CONTROL_H_
#define VOR_SCRIPT_SERVICE_SERVICE_CONTROL_H_

#include <signal.h>

#include <chrono>
#include <deque>

namespace vor::script {

enum class TControlRequest { kStop, kPause, kContinue };

class TServiceControl {
 public:
  TServiceControl();
  ~TServiceControl();  // restores the signal mask the thread had
  TServiceControl(const TServiceControl&) = delete;
  TServiceControl& operator=(const TServiceControl&) = delete;

  // Waits up to `timeout` for a control request (0: only takes what is pending) and queues
  // every request that arrived. Returns early as soon as one is queued.
  void Wait(std::chrono::milliseconds timeout);

  // Takes the oldest queued request; false when none is queued.
  bool Next(TControlRequest* request);
  bool HasPending() const { return !queue_.empty(); }
  // True once a stop request has been taken by Wait() (queued or already handled).
  bool stop_requested() const { return stop_requested_; }

 private:
  void Take(int signal_number);

  sigset_t handled_;
  sigset_t previous_;
  std::deque<TControlRequest> queue_;
  bool stop_requested_ = false;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_SERVICE_SERVICE_CONTROL_H_
