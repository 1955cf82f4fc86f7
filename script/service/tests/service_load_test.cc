// Load: 500 scripts dropped at once into a running service are each answered exactly once by
// the real runner, nothing is left in the folders, and no runner is left running or unreaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <map>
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

constexpr int kScripts = 500;

std::string NameOf(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "s%03d", i);
  return name;
}

TEST(ServiceLoadTest, FiveHundredScriptsDroppedAtOnce) {
  TestInstallation inst("load");
  inst.WriteSetup({"FILESPERCYCLE=100", "MAXRUNNERS=8"});
  std::unique_ptr<ChildProcess> service = inst.StartService();
  ASSERT_TRUE(WaitUntil([&] { return inst.CountLogLines("Service Started.") == 1; },
                        std::chrono::seconds(30)));

  std::vector<std::pair<std::string, std::string>> scripts;
  for (int i = 0; i < kScripts; ++i) {
    scripts.emplace_back(NameOf(i), testing::AnswerScript(NameOf(i)));
  }
  inst.DropAtOnce(scripts);

  auto answered = [&] {
    int count = 0;
    for (const std::string& name : testing::ListNames(inst.ResponseDir())) {
      if (name.size() > 5 && name.substr(name.size() - 5) == ".resp") ++count;
    }
    return count;
  };
  // KEYREQUEST.<time>.resp is there too.
  ASSERT_TRUE(WaitUntil([&] { return answered() == kScripts + 1; }, std::chrono::seconds(480)))
      << answered() << " responses";

  for (int i = 0; i < kScripts; ++i) {
    ASSERT_EQ(ReadFile(inst.ResponseDir() + NameOf(i) + ".resp"),
              "OK\r\nanswer " + NameOf(i) + "\r\n\r\n")
        << NameOf(i);
  }
  // Every runner has ended and been reaped: the service has no child processes left.
  EXPECT_TRUE(WaitUntil([&] { return testing::ChildrenOf(service->pid()).empty(); },
                        std::chrono::seconds(30)));
  // Each script started once, each run finished once.
  std::map<std::string, int> starts;
  for (const std::string& line : testing::SplitLines(inst.LogText())) {
    const std::string marker = "Running KOL Script ";
    size_t at = line.find(marker);
    if (at != std::string::npos) ++starts[line.substr(at + marker.size())];
  }
  EXPECT_EQ(starts.size(), static_cast<size_t>(kScripts));
  for (const auto& [name, count] : starts) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(inst.CountLogLines("Finished Script OK"), kScripts);
  EXPECT_EQ(inst.CountLogLines("Error processing script"), 0);
  EXPECT_EQ(inst.CountLogLines("ended with"), 0) << "no runner failed";

  // Nothing left behind: no script, no temporary response file.
  EXPECT_TRUE(testing::ListNames(inst.LinkDir()).empty());
  for (const std::string& name : testing::ListNames(inst.ResponseDir())) {
    EXPECT_TRUE(name == "control" || name.ends_with(".resp")) << name;
  }
  EXPECT_EQ(testing::ListNames(inst.ResponseDir() + "control").size(),
            static_cast<size_t>(kScripts));

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace vor::script
