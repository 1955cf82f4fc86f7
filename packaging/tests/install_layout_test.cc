// The installed layout: everything a script program needs lies in one program folder, and the
// installed runner (under both its names) runs a claim script from there against the
// simulated claims client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../../script/console/tests/child_process.h"
#include "../../script/console/tests/sample_scripts.h"
#include "../../script/console/tests/scratch_folder.h"

#ifndef VOR_BUILD_DIR
#error "VOR_BUILD_DIR must name the build folder"
#endif

namespace fs = std::filesystem;

namespace vor::script {
namespace {

using ::testing::HasSubstr;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::ScratchFolder;

class InstallLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder("install");
    prefix_ = folder_->path() + "opt/vor";
    ProcessResult result =
        RunProcess({"/usr/bin/cmake", "--install", VOR_BUILD_DIR, "--prefix", prefix_}, {}, "",
                   folder_->path(), std::chrono::seconds(120));
    install_output_ = result.out + result.err;
    install_code_ = result.exit_code;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_code_, 0) << install_output_; }

  static std::string Installed(const std::string& name) { return prefix_ + "/" + name; }

  static ScratchFolder* folder_;
  static std::string prefix_;
  static std::string install_output_;
  static int install_code_;
};

ScratchFolder* InstallLayoutTest::folder_ = nullptr;
std::string InstallLayoutTest::prefix_;
std::string InstallLayoutTest::install_output_;
int InstallLayoutTest::install_code_ = -1;

TEST_F(InstallLayoutTest, OneProgramFolderHoldsEverything) {
  for (const char* name : {"wrnkolrun", "wrnkolsvc", "libLodgelineC.so", "wrnkolsvc.inf",
                           "kavonline_function_calls.txt", "ecodes.txt", "kavol/lodgeline-sim.jar",
                           "systemd/wrnkolsvc.service"}) {
    EXPECT_TRUE(fs::exists(Installed(name))) << name;
  }
  ASSERT_TRUE(fs::is_symlink(Installed("wrnsr")));
  EXPECT_EQ(fs::read_symlink(Installed("wrnsr")), "wrnkolrun");
  EXPECT_EQ(access(Installed("wrnkolsvc").c_str(), X_OK), 0);
  EXPECT_THAT(ReadFile(Installed("systemd/wrnkolsvc.service")),
              HasSubstr("ExecStart=" + prefix_ + "/wrnkolsvc"));
}

TEST_F(InstallLayoutTest, InstalledRunnerRunsAClaimUnderBothNames) {
  for (const char* program : {"wrnkolrun", "wrnsr"}) {
    SCOPED_TRACE(program);
    const std::string work = folder_->Make(std::string("work-") + program + "/x");
    const std::string dir = fs::path(work).parent_path().string() + "/";
    fs::create_directories(dir + "store");
    testing::WriteFile(dir + "claim.klf", testing::ClaimScript(dir + "store"));
    // No VOR_PROGRAM_DIR and no kavol_lib_path: the program finds its setup, function list
    // and jar folder beside itself.
    ProcessResult result = RunProcess({Installed(program), dir + "claim.klf", dir},
                                      {{"VOR_PROGRAM_DIR", std::nullopt},
                                       {"kavol_lib_path", std::nullopt},
                                       {"VOR_REGISTRY_DIR", dir + "registry"},
                                       {"lodge_api_log", dir + "lodgeline.log"}},
                                      dir, folder_->path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(ReadFile(dir + "claim.resp"), HasSubstr(testing::kClaimScriptOutput)) << result.out;
  }
}

}  // namespace
}  // namespace vor::script
