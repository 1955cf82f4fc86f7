// wrnkolsvc as a process: started like systemd starts it, fed scripts through its folder,
// paused, continued and stopped with signals; claims lodged through the real runner, the
// claims interface, the Java runtime and the simulated claims client, with pass phrases
// decrypted by the keys of a key script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "../../console/tests/installation.h"
#include "../../console/tests/sample_scripts.h"

namespace vor::script {
namespace {

using testing::ChildProcess;
using testing::Exists;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TestInstallation;
using testing::WaitUntil;
using testing::WriteFile;

constexpr auto kWait = std::chrono::seconds(30);

class ServiceEndToEndTest : public ::testing::Test {
 protected:
  ServiceEndToEndTest() : inst_("service-e2e") { std::filesystem::create_directories(Store()); }

  std::string Store() const { return inst_.root() + "store"; }
  std::string Response(const std::string& base) const {
    return inst_.ResponseDir() + base + ".resp";
  }
  bool WaitForResponse(const std::string& base) const {
    return WaitUntil([&] { return Exists(Response(base)); }, kWait);
  }
  bool WaitForLog(const std::string& text, int count = 1) const {
    return WaitUntil([&] { return inst_.CountLogLines(text) >= count; }, kWait);
  }
  // Stops the service with SIGTERM and returns its exit code (nullopt: it did not stop).
  std::optional<int> Stop(ChildProcess& service) const {
    service.Signal(SIGTERM);
    return service.Wait(kWait);
  }

  TestInstallation inst_;
};

TEST_F(ServiceEndToEndTest, RunsDroppedScriptsAndStopsOnSigterm) {
  std::unique_ptr<ChildProcess> service = inst_.StartService();
  ASSERT_TRUE(WaitForLog("Service Started."));
  WriteFile(inst_.LinkDir() + "claim.klf", testing::ClaimScript(Store()));
  ASSERT_TRUE(WaitForResponse("claim")) << inst_.LogText();
  EXPECT_EQ(ReadFile(Response("claim")),
            std::string("OK\r\n") + testing::kClaimScriptOutput + "\r\n\r\n");
  EXPECT_EQ(testing::ListNames(Store() + "/outbox").size(), 1u) << "one transmission";

  EXPECT_EQ(Stop(*service), 0);
  EXPECT_EQ(inst_.CountLogLines("Service Stopped."), 1);
  EXPECT_TRUE(testing::ChildrenOf(service->pid()).empty());
  for (const char* line :
       {"Service Created.", "Service Started.", "Running KOL Script claim.klf"}) {
    EXPECT_EQ(inst_.CountLogLines(line), 1) << line;
  }
}

TEST_F(ServiceEndToEndTest, EveryStartWritesAKeyRequest) {
  for (int start = 1; start <= 2; ++start) {
    std::unique_ptr<ChildProcess> service = inst_.StartService();
    ASSERT_TRUE(WaitForLog("Service Started.", start));
    EXPECT_EQ(Stop(*service), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a new millisecond stamp
  }
  int requests = 0;
  for (const std::string& name : testing::ListNames(inst_.ResponseDir())) {
    if (name.rfind("KEYREQUEST.", 0) != 0) continue;
    ++requests;
    EXPECT_EQ(ReadFile(inst_.ResponseDir() + name), "REQUESTKEYS,,,,\r\n");
  }
  EXPECT_EQ(requests, 2);
}

TEST_F(ServiceEndToEndTest, KeyScriptKeysReachTheRunners) {
  std::unique_ptr<ChildProcess> service = inst_.StartService();
  ASSERT_TRUE(WaitForLog("Service Started."));
  WriteFile(inst_.LinkDir() + "keys.klf", testing::KeyScript());
  ASSERT_TRUE(WaitForResponse("keys"));
  EXPECT_THAT(ReadFile(Response("keys")), StartsWith("OK\r\n"));
  EXPECT_EQ(ReadFile(inst_.ProgramFolder() + "cc.dat"), testing::KeyScript());

  // A pass phrase encrypted for those keys opens a session and lodges the claim.
  const std::string phrase = "$$$" + testing::EncryptForKeyScript("practicesecret");
  WriteFile(inst_.LinkDir() + "good.klf", testing::ClaimScript(Store(), phrase));
  // One naming a key line the key script did not load decrypts to "-ERR Faulty key parameter
  // 1", which the claims client refuses: proof the runner used the keys of cc.dat.
  WriteFile(inst_.LinkDir() + "bad.klf", testing::ClaimScript(Store(), "$$$070201abc"));
  ASSERT_TRUE(WaitForResponse("good"));
  ASSERT_TRUE(WaitForResponse("bad"));
  EXPECT_THAT(ReadFile(Response("good")), HasSubstr(testing::kClaimScriptOutput));
  std::string bad = ReadFile(Response("bad"));
  EXPECT_THAT(bad, StartsWith("ERROR\r\n"));
  EXPECT_THAT(bad, HasSubstr("Actual result \"9004\""));
  EXPECT_EQ(Stop(*service), 0);
}

TEST_F(ServiceEndToEndTest, PauseHoldsScriptsUntilContinue) {
  std::unique_ptr<ChildProcess> service = inst_.StartService();
  ASSERT_TRUE(WaitForLog("Service Started."));
  service->Signal(SIGUSR1);
  ASSERT_TRUE(WaitForLog("Service Paused."));
  WriteFile(inst_.LinkDir() + "held.klf", "PRINTF,,,,\"%s\",\"held\"\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // several scan periods
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script held.klf"), 0);
  service->Signal(SIGUSR2);
  ASSERT_TRUE(WaitForLog("Service Continued."));
  EXPECT_TRUE(WaitForResponse("held"));
  EXPECT_EQ(Stop(*service), 0);
}

TEST_F(ServiceEndToEndTest, StopWaitsForRunningRunners) {
  std::unique_ptr<ChildProcess> service = inst_.StartService();
  ASSERT_TRUE(WaitForLog("Service Started."));
  WriteFile(inst_.LinkDir() + "claim.klf", testing::ClaimScript(Store()));
  ASSERT_TRUE(WaitForLog("Running KOL Script claim.klf"));
  EXPECT_EQ(Stop(*service), 0);
  // The claim was not cut short: its response is there when the service has stopped.
  EXPECT_TRUE(Exists(Response("claim")));
  EXPECT_EQ(inst_.CountLogLines("Service Stopped."), 1);
}

TEST_F(ServiceEndToEndTest, MissingSetupStillRuns) {
  std::filesystem::remove(inst_.ProgramFolder() + "wrnkolsvc.inf");
  std::unique_ptr<ChildProcess> service = inst_.StartService();
  // Logging is on for the setup failure only, into the program folder's default log.
  const std::string default_log = inst_.ProgramFolder() + "WRNKOLSVClog.txt";
  ASSERT_TRUE(WaitUntil([&] { return Exists(default_log); }, kWait));
  EXPECT_THAT(ReadFile(default_log), HasSubstr("ERROR: Setupfile did not load."));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(service->Wait(std::chrono::milliseconds(0)).has_value()) << "still running";
  EXPECT_EQ(Stop(*service), 0);
}

}  // namespace
}  // namespace vor::script
