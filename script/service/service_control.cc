/*
 * Blocks the control signals in the constructing thread and takes them only through sigtimedwait
 * in Wait(). Each signal is mapped to a request on a first-in, first-out queue that Next() drains.
 * The destructor puts back the mask saved at construction.
 */
#include "service_control.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace vor::script {

TServiceControl::TServiceControl() {
  sigemptyset(&handled_);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&handled_, sig);
  // The old mask goes into previous_ so the destructor can restore it exactly.
  pthread_sigmask(SIG_BLOCK, &handled_, &previous_);
}

TServiceControl::~TServiceControl() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

// stop_requested_ stays true after Next() has popped the kStop, so a stop is remembered even once
// handled.
void TServiceControl::Take(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
    case SIGINT:
    case SIGHUP:  // the terminal of a service started by hand was closed
      stop_requested_ = true;
      queue_.push_back(TControlRequest::kStop);
      break;
    case SIGUSR1:
      queue_.push_back(TControlRequest::kPause);
      break;
    case SIGUSR2:
      queue_.push_back(TControlRequest::kContinue);
      break;
    default:
      break;
  }
}

void TServiceControl::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is worked out again from the fixed deadline on every pass, so retries after
    // EINTR never stretch the total wait. A negative remainder is clamped to zero so the timespec
    // stays valid.
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::nanoseconds(0);
    // With 1500 ms left, the count is 1500000000 ns, which gives {1, 500000000}.
    timespec wait_time{static_cast<time_t>(left.count() / 1000000000),
                       static_cast<long>(left.count() % 1000000000)};
    int sig = sigtimedwait(&handled_, nullptr, &wait_time);
    if (sig > 0) {
      Take(sig);
      // Take whatever else is already pending, without waiting.
      timespec zero{0, 0};
      while ((sig = sigtimedwait(&handled_, nullptr, &zero)) > 0) Take(sig);
      return;
    }
    if (errno == EINTR && left.count() > 0) continue;  // another signal: keep waiting
    return;                                            // EAGAIN: the time is up
  }
}

bool TServiceControl::Next(TControlRequest* request) {
  if (queue_.empty()) return false;
  *request = queue_.front();
  queue_.pop_front();
  return true;
}

}  // namespace vor::script
