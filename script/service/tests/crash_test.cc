// The service and its runners killed together (kill -9, as the unit does on a failure and as
// a power cut does) in the middle of a drop of 50 scripts, then started again: every script is
// answered exactly once, by its own run or by an ERROR response saying its run was cut off,
// and none runs twice. Twenty rounds, each killed at a different point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "../../console/tests/installation.h"
#include "../../console/tests/sample_scripts.h"

namespace vor::script {
namespace {

using testing::ChildProcess;
using testing::ReadFile;
using testing::TestInstallation;
using testing::WaitUntil;

constexpr int kRounds = 20;
constexpr int kScripts = 50;

// Same length for every name, so no name is part of another.
std::string NameOf(int round, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "r%02ds%03d", round, i);
  return name;
}

// Processes whose second argument lies in `folder`: the runners of that link-file folder.
std::vector<pid_t> RunnersOf(const std::string& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string arg0;
    std::string arg1;
    if (std::getline(in, arg0, '\0') && std::getline(in, arg1, '\0') &&
        arg1.rfind(folder, 0) == 0) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

int CountResponses(const TestInstallation& inst, int round) {
  int count = 0;
  const std::string prefix = "r" + NameOf(round, 0).substr(1, 2);
  for (const std::string& name : testing::ListNames(inst.ResponseDir())) {
    if (name.rfind(prefix, 0) == 0 && name.ends_with(".resp")) ++count;
  }
  return count;
}

TEST(ServiceCrashTest, EveryScriptIsAnsweredExactlyOnceAcrossKillsOfServiceAndRunners) {
  int cut_off = 0;
  int ran = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TestInstallation inst("crash");
    inst.WriteSetup({"FILESPERCYCLE=100", "MAXRUNNERS=4"});
    std::unique_ptr<ChildProcess> service = inst.StartService();
    ASSERT_TRUE(WaitUntil([&] { return inst.CountLogLines("Service Started.") == 1; },
                          std::chrono::seconds(30)));
    std::vector<std::pair<std::string, std::string>> scripts;
    for (int i = 0; i < kScripts; ++i) {
      scripts.emplace_back(NameOf(round, i), testing::AnswerScript(NameOf(round, i)));
    }
    inst.DropAtOnce(scripts);
    // Killed at a different point each round: after 2 to 40 answers.
    const int kill_after = 2 + (round * 13) % 39;
    WaitUntil([&] { return CountResponses(inst, round) >= kill_after; }, std::chrono::seconds(120));
    service->Signal(SIGKILL);
    service->Wait(std::chrono::seconds(30));
    // The service cannot start any more runners now: end those it left.
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (pid_t runner : RunnersOf(inst.LinkDir())) {
            kill(-runner, SIGKILL);
            kill(runner, SIGKILL);
          }
          return RunnersOf(inst.LinkDir()).empty();
        },
        std::chrono::seconds(30)));

    service = inst.StartService();
    ASSERT_TRUE(WaitUntil([&] { return CountResponses(inst, round) == kScripts; },
                          std::chrono::seconds(180)))
        << CountResponses(inst, round) << " answered\n"
        << inst.LogText();
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(std::chrono::seconds(60)), 0);

    for (int i = 0; i < kScripts; ++i) {
      const std::string name = NameOf(round, i);
      SCOPED_TRACE(name);
      const std::string response = ReadFile(inst.ResponseDir() + name + ".resp");
      const int runs = inst.CountLogLines("answer " + name);  // the printed output, logged
      const int cuts = inst.CountLogLines("ERROR Run of script " + name + ".klf cut off");
      EXPECT_LE(runs, 1) << "run twice";
      EXPECT_LE(cuts, 1);
      if (response == "OK\r\nanswer " + name + "\r\n\r\n") {
        EXPECT_EQ(cuts, 0) << "answered by its run and again as cut off";
        ++ran;
      } else {
        EXPECT_THAT(response, ::testing::StartsWith("ERROR\r\n"));
        EXPECT_THAT(response, ::testing::HasSubstr("ERROR Run of " + name + ".klf cut off"));
        EXPECT_EQ(cuts, 1);
        ++cut_off;
      }
      EXPECT_FALSE(testing::Exists(inst.LinkDir() + name + ".klf")) << "left in the scan";
    }
    EXPECT_TRUE(RunnersOf(inst.LinkDir()).empty());
  }
  std::printf("%d scripts answered by their run, %d as cut off\n", ran, cut_off);
  EXPECT_GT(cut_off, 0) << "the kills never cut a run off: the test proves nothing";
}

}  // namespace
}  // namespace vor::script
