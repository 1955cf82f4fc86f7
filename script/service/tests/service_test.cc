// The service's events and scans, driven in-process on real folders, with the real console
// runner (wrnsr) started for ordinary scripts and key scripts run inside the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "../../console/tests/installation.h"
#include "../../console/tests/sample_scripts.h"
#include "kolengine/text_lines.h"
#include "service_control.h"
#include "wrnkol_service.h"

namespace vor::script {
namespace {

using testing::Exists;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TestInstallation;
using testing::WaitUntil;
using testing::WriteFile;

// One-line script whose runner answers "done". The expected response is "OK\r\ndone\r\n\r\n".
constexpr const char* kPrintScript = "PRINTF,,,,\"%s\",\"done\"\r\n";
// Upper bound for every wait on runners and responses.
constexpr auto kRunnerWait = std::chrono::seconds(30);

// A script whose runner outlasts a scan's pause after an entry (the engine pauses 1 ms before
// each of its 150 lines), for tests about what a scan starts while runners are busy.
std::string SlowPrintScript() {
  std::string text;
  for (int line = 0; line < 150; ++line) text += "# waiting\r\n";
  return text + kPrintScript;
}

// Each test has its own installation. The destructor first waits for runners still running, then
// unsets the installation's variables so the next test starts without them. The destructor body
// runs before the members are destroyed, so the installation is still there during that wait.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : inst_("service") {}
  ~ServiceTest() override {
    if (service_) WaitForRunners();
    for (const auto& [name, value] : inst_.Environment()) unsetenv(name.c_str());
  }

  // Creates and starts a service on the installation with these extra setup lines.
  TWRNKOLService& Start(const std::vector<std::string>& setup = {}) {
    // The setup lines and the environment are in place before the service object exists. Runners
    // started later inherit the variables set here, because they are set in this process.
    inst_.WriteSetup(setup);
    for (const auto& [name, value] : inst_.Environment()) {
      // A variable with no value is unset rather than set to an empty string.
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    service_ = std::make_unique<TWRNKOLService>(control_);
    service_->ServiceCreate();
    service_->ServiceStart();
    return *service_;
  }
  void Drop(const std::string& name, const std::string& text = kPrintScript) const {
    WriteFile(inst_.LinkDir() + name, text);
  }
  void Announce(const std::string& name) const {
    WriteFile(inst_.LinkDir() + "control/" + name, "");
  }
  std::string Response(const std::string& base) const {
    return inst_.ResponseDir() + base + ".resp";
  }
  bool WaitForResponse(const std::string& base) const {
    return WaitUntil([&] { return Exists(Response(base)); }, kRunnerWait);
  }
  // Calls ScanOnce on every poll, since nothing else drives the service in these tests. It waits
  // until running_runners reaches zero or kRunnerWait passes.
  void WaitForRunners() {
    WaitUntil(
        [&] {
          service_->ScanOnce();
          return service_->running_runners() == 0;
        },
        kRunnerWait);
  }
  int Started(const std::string& name) const {
    return inst_.CountLogLines("Running KOL Script " + name);
  }

  TestInstallation inst_;
  TServiceControl control_;
  std::unique_ptr<TWRNKOLService> service_;
};

// With control files on, each event logs its line once, and the start writes one key request into
// the response folder plus an empty file of the same name under its control subfolder.
TEST_F(ServiceTest, EventsLogAndTheKeyRequestIsWrittenAtStart) {
  TWRNKOLService& service = Start({"USECONTROLFILE=yes"});
  service.ServicePause();
  service.ServiceContinue();
  service.ServiceStop();
  for (const char* line : {"Service Created.", "Service Started.", "Service Paused.",
                           "Service Continued.", "Service Stopped."}) {
    EXPECT_EQ(inst_.CountLogLines(line), 1) << line;
  }
  std::vector<std::string> names = testing::ListNames(inst_.ResponseDir());
  ASSERT_EQ(names.size(), 2u);  // the request and the control folder
  EXPECT_THAT(names[0], StartsWith("KEYREQUEST."));
  // The stamp between "KEYREQUEST." and ".resp" has the length of day, month, year, hours,
  // minutes, seconds and milliseconds, 17 characters in all.
  EXPECT_EQ(names[0].size(), std::string("KEYREQUEST.ddmmyyyyhhnnsszzz.resp").size());
  EXPECT_EQ(ReadFile(inst_.ResponseDir() + names[0]), "REQUESTKEYS,,,,\r\n");
  EXPECT_EQ(ReadFile(inst_.ResponseDir() + "control/" + names[0]), "");
}

// The scan that first sees a drop starts its runner, the runner writes the response, and the drop
// is gone from the link folder once the runners have ended.
TEST_F(ServiceTest, ScriptRunsInARunnerAndLeavesItsResponse) {
  TWRNKOLService& service = Start();
  Drop("a.klf");
  service.ScanOnce();
  EXPECT_EQ(Started("a.klf"), 1);
  ASSERT_TRUE(WaitForResponse("a"));
  EXPECT_EQ(ReadFile(Response("a")), "OK\r\ndone\r\n\r\n");
  // The service always starts the runner with /c: it leaves the empty response marker.
  EXPECT_TRUE(
      WaitUntil([&] { return Exists(inst_.ResponseDir() + "control/a.resp"); }, kRunnerWait));
  WaitForRunners();
  EXPECT_FALSE(Exists(inst_.LinkDir() + "a.klf"));
}

// With FILESPERCYCLE=2 and room for 20 runners, scans bring the started total to 2, then 4, then
// 5. Once all five have answered, one more scan starts nothing, and every drop is gone.
TEST_F(ServiceTest, FilesPerCycleBoundsEachScanAndEachDropRunsOnce) {
  TWRNKOLService& service = Start({"FILESPERCYCLE=2", "MAXRUNNERS=20"});
  const std::vector<std::string> names = {"1.klf", "2.klf", "3.klf", "4.klf", "5.klf"};
  for (const std::string& name : names) Drop(name);
  // The counts are totals so far: two per scan until only one drop is left.
  for (int expected : {2, 4, 5}) {
    service.ScanOnce();
    EXPECT_EQ(inst_.CountLogLines("Running KOL Script"), expected);
  }
  for (const char* base : {"1", "2", "3", "4", "5"}) EXPECT_TRUE(WaitForResponse(base)) << base;
  WaitForRunners();
  service.ScanOnce();
  for (const std::string& name : names) {
    EXPECT_EQ(Started(name), 1) << name;
    EXPECT_FALSE(Exists(inst_.LinkDir() + name)) << name;
  }
  EXPECT_EQ(inst_.CountLogLines("Finished Script OK"), 5) << "one run per drop";
}

// A FILESPERCYCLE that is not a number falls back to 10, so one scan of 12 drops starts 10.
TEST_F(ServiceTest, NonNumericFilesPerCycleMeansTen) {
  TWRNKOLService& service = Start({"FILESPERCYCLE=many", "MAXRUNNERS=20"});
  for (int i = 0; i < 12; ++i) Drop("s" + std::to_string(10 + i) + ".klf");
  service.ScanOnce();
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script"), 10);
}

// MAXRUNNERS=1 allows one slow runner at a time. Later scans start the next drop only when the
// place is free, and running_runners never goes above one.
TEST_F(ServiceTest, RunnerPlacesBoundWhatStarts) {
  TWRNKOLService& service = Start({"MAXRUNNERS=1"});
  for (const char* name : {"1.klf", "2.klf", "3.klf"}) Drop(name, SlowPrintScript());
  service.ScanOnce();
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script"), 1);
  // The others wait in the folder and start as places free up.
  EXPECT_TRUE(WaitUntil(
      [&] {
        service.ScanOnce();
        EXPECT_LE(service.running_runners(), 1u);
        return inst_.CountLogLines("Running KOL Script") == 3;
      },
      kRunnerWait));
  for (const char* base : {"1", "2", "3"}) EXPECT_TRUE(WaitForResponse(base)) << base;
}

// A positive integer, with spaces around it allowed, is taken as is. Empty, zero, negative or
// non-numeric text, or trailing junk, gives twice the hardware thread count and at least 2.
// Example: 4 threads give 8, and a reported count of 0 gives 2.
TEST(MaxRunnersSettingTest, Values) {
  const size_t fallback = std::max<size_t>(2, 2 * std::thread::hardware_concurrency());
  struct Case {
    const char* value;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{{"4", 4},
                                         {" 12 ", 12},
                                         {"", fallback},
                                         {"0", fallback},
                                         {"-3", fallback},
                                         {"many", fallback},
                                         {"5x", fallback}}) {
    EXPECT_EQ(MaxRunnersSetting(c.value), c.expected) << c.value;
  }
}

// A positive number of seconds, spaces allowed, is taken as is; anything else gives 300. A number
// that parses but is above 366 days is capped at 31622400 seconds, while one too large to parse
// falls back to 300.
TEST(RunTimeLimitSettingTest, Values) {
  struct Case {
    const char* value;
    int64_t seconds;
  };
  for (const Case& c : std::vector<Case>{{"60", 60},
                                         {" 7 ", 7},
                                         {"", 300},
                                         {"0", 300},
                                         {"-5", 300},
                                         {"ten", 300},
                                         {"99999999999999999", 366 * 24 * 3600},
                                         {"999999999999999999999", 300}}) {
    EXPECT_EQ(RunTimeLimitSetting(c.value).count(), c.seconds) << c.value;
  }
}

// Hidden names, names marked failed in any case, and names that are not scripts are never started,
// and they stay in the folder over several scans.
TEST_F(ServiceTest, HiddenAndFailedScriptsAreNeverStarted) {
  TWRNKOLService& service = Start();
  Drop(".hidden.klf");
  Drop("x.failed.klf");
  Drop("y.FAILED.klf");
  Drop("notes.txt");
  for (int i = 0; i < 3; ++i) service.ScanOnce();
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script"), 0);
  EXPECT_TRUE(Exists(inst_.LinkDir() + ".hidden.klf"));
  EXPECT_TRUE(Exists(inst_.LinkDir() + "x.failed.klf"));
}

// A script without its marker is not started. A marker without its script stays and is looked at
// again. Once both exist, the scan starts the script and removes its marker, and the runner leaves
// a response marker.
TEST_F(ServiceTest, ControlModeStartsAnnouncedScriptsOnly) {
  TWRNKOLService& service = Start({"USECONTROLFILE=yes"});
  Drop("a.klf");
  service.ScanOnce();
  service.ScanOnce();
  EXPECT_EQ(Started("a.klf"), 0) << "no marker, no start";

  Announce("b.klf");  // the marker arrives before its script
  service.ScanOnce();
  EXPECT_TRUE(Exists(inst_.LinkDir() + "control/b.klf")) << "kept and looked at again";

  Announce("a.klf");
  service.ScanOnce();
  EXPECT_EQ(Started("a.klf"), 1);
  EXPECT_FALSE(Exists(inst_.LinkDir() + "control/a.klf"));
  ASSERT_TRUE(WaitForResponse("a"));
  EXPECT_TRUE(Exists(inst_.ResponseDir() + "control/a.resp"));

  Drop("b.klf");
  service.ScanOnce();
  EXPECT_EQ(Started("b.klf"), 1);
  EXPECT_TRUE(WaitForResponse("b"));
}

// The marker for a.klf sorts first and has no script, yet it uses the single place allowed by
// FILESPERCYCLE=1, so b.klf is not started in this scan.
TEST_F(ServiceTest, EarlyMarkerCountsTowardsTheLimit) {
  TWRNKOLService& service = Start({"USECONTROLFILE=yes", "FILESPERCYCLE=1"});
  Announce("a.klf");  // sorts first, has no script yet
  Drop("b.klf");
  Announce("b.klf");
  service.ScanOnce();
  EXPECT_EQ(Started("b.klf"), 0);
}

// With KEEPKLF the script stays in the folder but runs once per drop, also for a new service
// object on the same installation. A new file renamed onto the same name counts as a new drop and
// runs again.
TEST_F(ServiceTest, KeptScriptRunsOncePerDropAlsoAfterARestart) {
  TWRNKOLService& service = Start({"KEEPKLF=yes"});
  Drop("kept.klf");
  service.ScanOnce();
  ASSERT_TRUE(WaitForResponse("kept"));
  WaitForRunners();
  for (int i = 0; i < 3; ++i) service.ScanOnce();
  EXPECT_EQ(Started("kept.klf"), 1);
  EXPECT_TRUE(Exists(inst_.LinkDir() + "kept.klf"));

  // A new service process remembers what its predecessor ran.
  service_.reset();
  TWRNKOLService& restarted = Start({"KEEPKLF=yes"});
  restarted.ScanOnce();
  EXPECT_EQ(Started("kept.klf"), 1);

  // Dropped again (a new file under the same name): runs again.
  std::filesystem::remove(Response("kept"));
  // Written elsewhere and renamed in, so the name gets a new file all at once.
  WriteFile(inst_.root() + "staging.klf", "PRINTF,,,,\"%s\",\"again\"\r\n");
  std::filesystem::rename(inst_.root() + "staging.klf", inst_.LinkDir() + "kept.klf");
  restarted.ScanOnce();
  EXPECT_EQ(Started("kept.klf"), 2);
  ASSERT_TRUE(WaitForResponse("kept"));
  EXPECT_THAT(ReadFile(Response("kept")), HasSubstr("again"));
}

// The same cases with and without control files.
class ServiceModeTest : public ServiceTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The test parameter: true runs the case with USECONTROLFILE=yes.
  bool control() const { return GetParam(); }
  TWRNKOLService& StartInMode() {
    return Start({control() ? "USECONTROLFILE=yes" : "USECONTROLFILE=no"});
  }
};

// Names the two instances after their mode, so a failure shows which mode broke.
INSTANTIATE_TEST_SUITE_P(ControlFiles, ServiceModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "WithMarkers" : "WithoutMarkers";
                         });

// With wrnsr missing, the runner cannot start: the error is logged, the script stays in the
// folder, and in control mode its marker is put back. Once wrnsr exists, the next scan starts the
// script. Started reaches 2 because the failed attempt also logged a start line.
TEST_P(ServiceModeTest, ScriptWhoseRunnerCannotStartIsRetried) {
  std::filesystem::remove(inst_.ProgramFolder() + "wrnsr");
  TWRNKOLService& service = StartInMode();
  Drop("r.klf");
  if (control()) Announce("r.klf");
  service.ScanOnce();
  EXPECT_EQ(inst_.CountLogLines("Error processing script r.klf: Could not start"), 1)
      << inst_.LogText();
  EXPECT_TRUE(Exists(inst_.LinkDir() + "r.klf"));
  EXPECT_EQ(Exists(inst_.LinkDir() + "control/r.klf"), control()) << "marker put back";

  // wrnsr becomes a symbolic link to the built wrnkolrun program.
  std::filesystem::create_symlink(testing::BuiltProgramFolder() + "wrnkolrun",
                                  inst_.ProgramFolder() + "wrnsr");
  service.ScanOnce();
  EXPECT_EQ(Started("r.klf"), 2);
  EXPECT_TRUE(WaitForResponse("r"));
}

// A key script runs inside the service, not in a runner. After the scan no runner is running, its
// text has become cc.dat with owner-only read and write, its response starts with "OK", and both
// the drop and its marker are gone.
TEST_P(ServiceModeTest, KeyScriptRunsInTheServiceAndBecomesTheKeyCopy) {
  TWRNKOLService& service = StartInMode();
  const std::string key_script = testing::KeyScript();
  Drop("keys.klf", key_script);
  if (control()) Announce("keys.klf");
  service.ScanOnce();
  // Run inside the service: the response is there at once and no runner was started.
  EXPECT_EQ(service.running_runners(), 0u);
  EXPECT_EQ(ReadFile(inst_.ProgramFolder() + "cc.dat"), key_script);
  EXPECT_EQ(std::filesystem::status(inst_.ProgramFolder() + "cc.dat").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string response = ReadFile(Response("keys"));
  EXPECT_THAT(response, StartsWith("OK\r\n")) << response;
  EXPECT_EQ(Exists(inst_.ResponseDir() + "control/keys.resp"), control());
  EXPECT_FALSE(Exists(inst_.LinkDir() + "keys.klf"));
  EXPECT_FALSE(Exists(inst_.LinkDir() + "control/keys.klf"));
  EXPECT_EQ(Started("keys.klf"), 1);
}

// The key script stays in the folder under KEEPKLF=y, yet over three scans it runs only once.
TEST_F(ServiceTest, KeptKeyScriptStaysAndRunsOnce) {
  TWRNKOLService& service = Start({"KEEPKLF=y"});
  Drop("keys.klf", testing::KeyScript());
  for (int i = 0; i < 3; ++i) service.ScanOnce();
  EXPECT_TRUE(Exists(inst_.LinkDir() + "keys.klf"));
  EXPECT_EQ(Started("keys.klf"), 1);
}

// A dangling link named like a script is listed but cannot be read, and the scan still goes on to
// start b.klf.
TEST_F(ServiceTest, UnreadableEntryIsLoggedAndTheScanGoesOn) {
  TWRNKOLService& service = Start();
  // A script that is a dangling link: listed, but neither a file to read nor a folder.
  std::filesystem::create_symlink(inst_.root() + "nowhere", inst_.LinkDir() + "a.klf");
  Drop("b.klf");
  service.ScanOnce();
  EXPECT_EQ(Started("b.klf"), 1);
  EXPECT_TRUE(WaitForResponse("b"));
}

// x.klf and x.KLF both answer in x.resp, so only one of them runs at a time. The other is logged
// once as waiting and is started by a later scan after the first has ended.
TEST_F(ServiceTest, ScriptsSharingAResponseNameAreAnsweredOneAfterTheOther) {
  TWRNKOLService& service = Start({"MAXRUNNERS=4"});
  Drop("x.klf", "PRINTF,,,,\"%s\",\"lower\"\r\n");
  Drop("x.KLF", "PRINTF,,,,\"%s\",\"upper\"\r\n");
  service.ScanOnce();
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script"), 1);
  EXPECT_EQ(inst_.CountLogLines("Script x.klf waits for x.KLF: both answer in x.resp."), 1);
  // Only a scan starts x.klf, so until the next scan x.KLF's answer is there alone (a runner
  // may finish within one scan's pause after an entry, so it is read before scanning again).
  ASSERT_TRUE(WaitUntil([&] { return Exists(Response("x")); }, kRunnerWait));
  EXPECT_EQ(ReadFile(Response("x")), "OK\r\nupper\r\n\r\n") << "the first one's answer";
  ASSERT_TRUE(WaitUntil(
      [&] {
        service.ScanOnce();
        return Started("x.klf") == 1 && service.running_runners() == 0;
      },
      kRunnerWait));
  EXPECT_EQ(ReadFile(Response("x")), "OK\r\nlower\r\n\r\n");
  // The wait is logged once, even though several scans found x.klf still waiting.
  EXPECT_EQ(inst_.CountLogLines("waits for"), 1) << "logged once, not once per scan";
}

TEST_F(ServiceTest, LongNamesGetTheirResponseAndOddNamesCannotForgeLogLines) {
  TWRNKOLService& service = Start();
  // The response name "<base>.resp" is 255 bytes, the usual limit for one file name on Linux file
  // systems.
  const std::string base(250, 'n');  // "<base>.klf" is 254 bytes
  Drop(base + ".klf");
  Drop("evil\nname.klf");
  service.ScanOnce();
  ASSERT_TRUE(WaitForResponse(base)) << inst_.LogText();
  EXPECT_EQ(ReadFile(Response(base)), "OK\r\ndone\r\n\r\n");
  ASSERT_TRUE(WaitForResponse("evil\nname"));
  // The newline in the name is logged escaped as \x0A, so the rest of the name can never begin a
  // log line of its own.
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script evil\\x0Aname.klf"), 1) << inst_.LogText();
  for (const std::string& line : testing::SplitLines(inst_.LogText())) {
    EXPECT_NE(line.rfind("name.klf", 0), 0u) << line;
  }
}

// A drop one byte over kol::kMaxScriptBytes is refused without a run. The response gives its
// length and the limit, and the file gets ".failed" appended. The next scan logs no second
// refusal, because the renamed file no longer ends in ".klf".
TEST_F(ServiceTest, OversizedDropIsRefusedWithAResponse) {
  TWRNKOLService& service = Start();
  const std::string path = inst_.LinkDir() + "huge.klf";
  Drop("huge.klf", "PRINTF,,,,big,\r\n");
  std::filesystem::resize_file(path, kol::kMaxScriptBytes + 1);  // sparse: nothing is written
  service.ScanOnce();
  EXPECT_EQ(service.running_runners(), 0u);
  EXPECT_THAT(ReadFile(Response("huge")),
              HasSubstr("ERROR Script huge.klf was not run: it is 67108865 bytes long, more than "
                        "the limit of 67108864 bytes."));
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(path + ".failed"));
  service.ScanOnce();
  EXPECT_EQ(inst_.CountLogLines("refused"), 1);
}

TEST_F(ServiceTest, KeyScriptThatDoesNotCompleteNeverBecomesTheKeyCopy) {
  TWRNKOLService& service = Start();
  Drop("good.klf", testing::KeyScript());
  service.ScanOnce();
  ASSERT_EQ(ReadFile(inst_.ProgramFolder() + "cc.dat"), testing::KeyScript());
  // Only mentions the marker: an ordinary script, run by a runner.
  Drop("mention.klf", "# SETKEYS,0,,,PHRASEKEYS\r\nPRINTF,,,,\"%s\",\"plain\"\r\n");
  // A key script whose report loop makes no step: it used to run for ever on the service's
  // own thread.
  Drop("stuck.klf", testing::KeyScript() + "STARTREPORT\r\nREPEATREPORT\r\n");
  service.ScanOnce();
  // The endless loop ends with "made no report step" in the response, and the scan goes on to the
  // other drops.
  EXPECT_THAT(ReadFile(Response("stuck")), HasSubstr("made no report step"));
  EXPECT_EQ(ReadFile(inst_.ProgramFolder() + "cc.dat"), testing::KeyScript());
  EXPECT_EQ(inst_.CountLogLines("ERROR Key script stuck.klf did not complete"), 1);
  ASSERT_TRUE(WaitForResponse("mention"));
  EXPECT_EQ(ReadFile(inst_.ProgramFolder() + "cc.dat"), testing::KeyScript());
}

// A runner killed from outside is answered as cut off: the response names the signal, the script
// gets ".failed", the response marker is written, and later scans never start it again.
TEST_F(ServiceTest, RunnerKilledWhileTheServiceRunsIsAnsweredAsCutOff) {
  TWRNKOLService& service = Start();
  const std::string store = inst_.root() + "store";
  std::filesystem::create_directories(store);
  // A claim, then a report walked for ever (a report step in every pass).
  Drop("claim.klf", testing::ClaimScript(store) +
                        "createReport,0,,,ProcessingReport,\r\nSTARTREPORT\r\nresetReport,0,,,\r\n"
                        "getNextReportRow,0,,,\r\nREPEATREPORT\r\n");
  service.ScanOnce();
  ASSERT_EQ(service.running_runners(), 1u);
  // The runner is this test process's only child, so its pid can be found and killed.
  std::vector<testing::ChildInfo> children = testing::ChildrenOf(getpid());
  ASSERT_EQ(children.size(), 1u);
  // The one-second pause lets the runner get into its run before it is killed.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(children[0].pid, SIGKILL);
  ASSERT_TRUE(WaitUntil(
      [&] {
        service.ScanOnce();
        return Exists(Response("claim"));
      },
      kRunnerWait));
  EXPECT_THAT(ReadFile(Response("claim")),
              HasSubstr("ERROR Run of claim.klf cut off: its runner ended with signal 9. It was "
                        "not run again; check whether its claims were lodged."));
  EXPECT_TRUE(Exists(inst_.LinkDir() + "claim.klf.failed"));
  EXPECT_TRUE(Exists(inst_.ResponseDir() + "control/claim.resp"));
  for (int i = 0; i < 3; ++i) service.ScanOnce();
  EXPECT_EQ(Started("claim.klf"), 1);
}

// Neither the response file nor the log gives any permission to others.
TEST_F(ServiceTest, ResponsesAndTheLogGiveNothingToOthers) {
  TWRNKOLService& service = Start();
  Drop("m.klf");
  service.ScanOnce();
  ASSERT_TRUE(WaitForResponse("m"));
  WaitForRunners();
  for (const std::string& path : {Response("m"), inst_.LogFile()}) {
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none)
        << path;
  }
}

}  // namespace
}  // namespace vor::script
