// Starting and reaping runner processes: argument vector, folder, process group, signal mask,
// failures to start, and collecting every child.
#include "../runner_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

#include "../../console/tests/scratch_folder.h"

#ifndef VOR_ARGV_PROBE
#error "VOR_ARGV_PROBE must name the probe program"
#endif

namespace vor::script {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::ReadFile;
using testing::ScratchFolder;
using testing::SplitLines;

// The probe program is named at build time by VOR_ARGV_PROBE and writes what it sees into the file
// named by VOR_PROBE_OUT. The constructor clears VOR_PROBE_SLEEP_MS and VOR_PROBE_EXIT so a value
// set by an earlier test cannot change this test's probe.
class RunnerLauncherTest : public ::testing::Test {
 protected:
  RunnerLauncherTest() : folder_("launcher") {
    probe_out_ = folder_.path() + "probe.txt";
    setenv("VOR_PROBE_OUT", probe_out_.c_str(), 1);
    unsetenv("VOR_PROBE_SLEEP_MS");
    unsetenv("VOR_PROBE_EXIT");
  }
  ~RunnerLauncherTest() override { unsetenv("VOR_PROBE_OUT"); }

  ScratchFolder folder_;
  std::string probe_out_;
};

// Start takes the argument list and a tag. The probe writes one "arg=" line per argument, its own
// path first, and each line must match exactly. The long argument holds a space, a semicolon,
// command substitutions and quotes; a shell parsing it would create "pwned" in the folder.
TEST_F(RunnerLauncherTest, PassesTheArgumentsVerbatimWithoutAShell) {
  TRunnerLauncher launcher(VOR_ARGV_PROBE, folder_.path());
  const std::string hostile = "/in/a b;touch " + folder_.path() + "pwned$(id)`x`'\".klf";
  ASSERT_TRUE(launcher.Start({hostile, "/c", "/k"}, "a.klf", nullptr));
  // WaitForAll reaps the child, waiting at most ten seconds, before the output is read, so the
  // probe has finished writing.
  launcher.WaitForAll(std::chrono::seconds(10));
  ASSERT_EQ(launcher.running(), 0u);
  std::vector<std::string> lines = SplitLines(ReadFile(probe_out_));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string("arg=") + VOR_ARGV_PROBE);
  EXPECT_EQ(lines[1], "arg=" + hostile);
  EXPECT_EQ(lines[2], "arg=/c");
  EXPECT_EQ(lines[3], "arg=/k");
  EXPECT_FALSE(testing::Exists(folder_.path() + "pwned"));
}

// SIGTERM is blocked in this process before the start. The probe must report it unblocked, and
// report that it runs in the given folder, leads its own process group and writes stdout to
// /dev/null.
TEST_F(RunnerLauncherTest, ChildRunsInTheFolderInItsOwnGroupWithSignalsUnblocked) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &previous);  // as the service has it
  folder_.Make("program/probe.txt");
  const std::string work = folder_.path() + "program";
  TRunnerLauncher launcher(VOR_ARGV_PROBE, work);
  ASSERT_TRUE(launcher.Start({"s.klf"}, "s.klf", nullptr));
  launcher.WaitForAll(std::chrono::seconds(10));
  // The old mask is restored after the wait so later tests in this process do not run with SIGTERM
  // blocked.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  std::vector<std::string> lines = SplitLines(ReadFile(probe_out_));
  // canonical resolves links in the scratch path, so the comparison uses the same resolved form as
  // the working folder the child reports.
  std::string real_work = std::filesystem::canonical(work).string();
  EXPECT_THAT(lines, Contains("cwd=" + real_work));
  EXPECT_THAT(lines, Contains("own_group=yes"));
  EXPECT_THAT(lines, Contains("term_blocked=no"));
  EXPECT_THAT(lines, Contains("stdout=/dev/null"));
}

// For a program path with no file, Start returns false, the error carries the system's
// missing-file text, and nothing is counted as running.
TEST_F(RunnerLauncherTest, MissingProgramIsAFailureToStart) {
  TRunnerLauncher launcher(folder_.path() + "wrnsr", folder_.path());
  std::string error;
  EXPECT_FALSE(launcher.Start({"a.klf", "/c"}, "a.klf", &error));
  EXPECT_THAT(error, ::testing::HasSubstr("No such file"));
  EXPECT_EQ(launcher.running(), 0u);
}

// A file without execute permission cannot be started, and the error carries "Permission denied".
TEST_F(RunnerLauncherTest, NonExecutableProgramIsAFailureToStart) {
  testing::WriteFile(folder_.path() + "wrnsr", "not a program");
  TRunnerLauncher launcher(folder_.path() + "wrnsr", folder_.path());
  std::string error;
  EXPECT_FALSE(launcher.Start({"a.klf"}, "a.klf", &error));
  EXPECT_THAT(error, ::testing::HasSubstr("Permission denied"));
}

// The environment is read at each Start, so the child tagged "three" exits with 3, and the one
// tagged "slow" exits with 0 after sleeping 300 ms.
TEST_F(RunnerLauncherTest, ReapsEveryChildWithItsStatus) {
  unsetenv("VOR_PROBE_OUT");
  TRunnerLauncher launcher(VOR_ARGV_PROBE, folder_.path());
  setenv("VOR_PROBE_EXIT", "3", 1);
  ASSERT_TRUE(launcher.Start({}, "three", nullptr));
  setenv("VOR_PROBE_EXIT", "0", 1);
  setenv("VOR_PROBE_SLEEP_MS", "300", 1);
  ASSERT_TRUE(launcher.Start({}, "slow", nullptr));
  unsetenv("VOR_PROBE_SLEEP_MS");
  // IsRunning looks children up by tag. "slow" is still asleep here, and no child has the tag
  // "other".
  EXPECT_TRUE(launcher.IsRunning("slow"));
  EXPECT_FALSE(launcher.IsRunning("other"));

  // WaitForAll returns one record per reaped child. The test does not rely on their order and
  // checks each record by its tag.
  std::vector<TFinishedRunner> done = launcher.WaitForAll(std::chrono::seconds(10));
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(launcher.running(), 0u);
  for (const TFinishedRunner& runner : done) {
    std::string expected = runner.tag == "three" ? "exit code 3" : "exit code 0";
    EXPECT_EQ(TRunnerLauncher::DescribeStatus(runner.wait_status), expected) << runner.tag;
    // Reaped means no zombie is left behind.
    EXPECT_EQ(waitpid(runner.pid, nullptr, WNOHANG), -1);
  }
}

// WaitForAll returns at its timeout even while a child runs: after 100 ms the 1500 ms sleeper is
// still counted, and a second, longer wait reaps it.
TEST_F(RunnerLauncherTest, WaitGivesUpAtItsTimeout) {
  unsetenv("VOR_PROBE_OUT");
  setenv("VOR_PROBE_SLEEP_MS", "1500", 1);
  TRunnerLauncher launcher(VOR_ARGV_PROBE, folder_.path());
  ASSERT_TRUE(launcher.Start({}, "slow", nullptr));
  unsetenv("VOR_PROBE_SLEEP_MS");
  auto started = std::chrono::steady_clock::now();
  launcher.WaitForAll(std::chrono::milliseconds(100));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(launcher.running(), 1u);
  launcher.WaitForAll(std::chrono::seconds(10));
  EXPECT_EQ(launcher.running(), 0u);
}

// DescribeStatus turns a wait status into text. A child killed by SIGKILL reads "signal 9", just
// as a normal exit reads "exit code N". The _exit after raise is never reached.
TEST(RunnerStatusTest, Describes) {
  int killed = 0;
  pid_t pid = fork();
  if (pid == 0) {
    raise(SIGKILL);
    _exit(0);
  }
  waitpid(pid, &killed, 0);
  EXPECT_EQ(TRunnerLauncher::DescribeStatus(killed), "signal 9");
}

}  // namespace
}  // namespace vor::script
