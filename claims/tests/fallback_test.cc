// A class path that holds the client only under its fallback class name.
#include <gtest/gtest.h>

#include <string>

#include "lodgeline/lodgeline.h"
#include "test_support.h"

namespace {

using lodgeline::testing::HasLine;
using lodgeline::testing::ReadLogLines;
using lodgeline::testing::ScratchDir;
using lodgeline::testing::SetEnv;

std::string LogPath() { return ScratchDir() + "fallback.log"; }

TEST(FallbackClassTest, LoadsAndReportsUnderTheFallbackName) {
  lodgeline::testing::ClearRuntimeEnvironment();
  SetEnv("lodge_api_log", LogPath());
  SetEnv("java_jre_dll", LODGE_TEST_JVM);
  // This folder holds the client only under the fallback class name, so the first lookup must fail
  // and the fallback must be used.
  SetEnv("kavol_lib_path", LODGE_TEST_FALLBACK_DIR);
  SetEnv("lodge_parm1", "-Xrs");
  ASSERT_EQ(loadLodgeline(), 0);

  int session = 0;
  ASSERT_EQ(createSessionLodgeline(&session, "/store", "pw"), 0);
  ASSERT_EQ(setSessionElement(session, "TestNext", "throw"), 0);
  // The client is told to throw, and the exception's log line must name the fallback class.
  EXPECT_EQ(createPCClaim(session, "Standard"), LODGE_RC_INTERNAL);
  auto log = ReadLogLines(LogPath());
  EXPECT_TRUE(HasLine(log,
                      "(lodgeLinkClass_Lodgeline) Could not find "
                      "'kvx/kavonline/client/api/LodgelineAPI' Class"));
  EXPECT_TRUE(HasLine(log, "(lodgeLinkClass_Lodgeline) Loaded sucessfully"));
  EXPECT_TRUE(HasLine(log,
                      "(javaException) Function: 'createPCClaim' Java Exception: "
                      "Class='kvx/svpms/client/api/LodgelineAPI'.  "
                      "java.lang.IllegalArgumentException: test client told to throw in "
                      "createPCClaim"));

  // The fallback name stays in use: the next load looks for it straight away.
  ASSERT_EQ(unloadLodgeline(), 0);
  // The reload reads the log after the unload closed it, so the checks below see only this load's
  // lines.
  ASSERT_EQ(loadLodgeline(), 0);
  auto second = ReadLogLines(LogPath());
  // No lookup failure on the second load shows the fallback name was kept across the unload.
  EXPECT_FALSE(HasLine(second, "Could not find"));
  EXPECT_TRUE(HasLine(second, "(lodgeLinkClass_Lodgeline) Loaded sucessfully"));
  // The session created before the unload is still known to the client and is destroyed with 0.
  EXPECT_EQ(destroySessionLodgeline(session, 0), 0);
}

}  // namespace
