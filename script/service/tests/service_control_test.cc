// Control requests arrive as signals and are taken in order; the wait doubles as the pause.
#include "../service_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace vor::script {
namespace {

// Collects every pending request by calling Next until it returns false.
std::vector<TControlRequest> Drain(TServiceControl& control) {
  std::vector<TControlRequest> got;
  TControlRequest request;
  while (control.Next(&request)) got.push_back(request);
  return got;
}

// SIGUSR1 maps to pause, SIGUSR2 to continue, and SIGINT, SIGTERM and SIGHUP to stop. Each signal
// is sent to this process, and Wait takes it in before draining. One signal gives exactly one
// request.
TEST(ServiceControlTest, SignalsBecomeRequests) {
  TServiceControl control;
  struct Case {
    int signal_number;
    TControlRequest request;
  };
  for (const Case& c :
       {Case{SIGUSR1, TControlRequest::kPause}, Case{SIGUSR2, TControlRequest::kContinue},
        Case{SIGINT, TControlRequest::kStop}, Case{SIGTERM, TControlRequest::kStop},
        Case{SIGHUP, TControlRequest::kStop}}) {
    kill(getpid(), c.signal_number);
    control.Wait(std::chrono::milliseconds(1000));
    EXPECT_THAT(Drain(control), ::testing::ElementsAre(c.request)) << c.signal_number;
  }
  // stop_requested stays set after the stop requests have been drained.
  EXPECT_TRUE(control.stop_requested());
}

// With no signal, Wait lasts about its full time; the test allows 10 ms of slack. A pending
// SIGTERM ends a 30-second wait well inside five seconds and sets stop_requested.
TEST(ServiceControlTest, WaitEndsEarlyOnARequestAndLastsOtherwise) {
  TServiceControl control;
  auto started = std::chrono::steady_clock::now();
  control.Wait(std::chrono::milliseconds(120));
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(110));
  EXPECT_FALSE(control.HasPending());
  EXPECT_FALSE(control.stop_requested());

  kill(getpid(), SIGTERM);
  started = std::chrono::steady_clock::now();
  control.Wait(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(control.stop_requested());
}

// Two signals pending before a zero-length Wait are both turned into requests.
TEST(ServiceControlTest, SeveralPendingSignalsAreAllTaken) {
  TServiceControl control;
  kill(getpid(), SIGUSR1);
  kill(getpid(), SIGTERM);
  control.Wait(std::chrono::milliseconds(0));
  std::vector<TControlRequest> got = Drain(control);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(control.stop_requested());
}

}  // namespace
}  // namespace vor::script
