// End to end against the simulated claims client the build ships (skipped when that jar is
// not part of this build).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "lodgeline/lodgeline.h"
#include "test_support.h"

namespace {

using lodgeline::testing::HasLine;
using lodgeline::testing::MakeFolder;
using lodgeline::testing::ReadLogLines;
using lodgeline::testing::ScratchDir;
using lodgeline::testing::SetEnv;

TEST(SimulatedClientTest, SessionAndErrorTexts) {
  const std::string jar = std::string(LODGE_SIM_JAR_DIR) + "/lodgeline-sim.jar";
  if (!std::filesystem::exists(jar)) GTEST_SKIP() << "simulated client not built: " << jar;
  lodgeline::testing::ClearRuntimeEnvironment();
  const std::string log_path = ScratchDir() + "sim.log";
  SetEnv("lodge_api_log", log_path);
  SetEnv("java_jre_dll", LODGE_TEST_JVM);
  SetEnv("kavol_lib_path", LODGE_SIM_JAR_DIR);
  SetEnv("lodge_parm1", "-Xrs");
  ASSERT_EQ(loadLodgeline(), 0);

  char buffer[1024];
  ASSERT_EQ(getVersionId(buffer, sizeof buffer), 0);
  EXPECT_GT(std::strlen(buffer), 0u);
  int session = 0;
  const std::string store = MakeFolder("store");
  const std::string missing = ScratchDir() + "no-store";
  EXPECT_EQ(createSessionLodgeline(&session, missing.c_str(), "Practice Phrase"), 9002);
  EXPECT_EQ(session, 0);
  ASSERT_EQ(createSessionLodgeline(&session, store.c_str(), "Practice Phrase"), 0);
  EXPECT_GT(session, 9999);
  // The client's own codes pass through unchanged.
  EXPECT_EQ(createPCClaim(session, "NoSuchClaimType"), 9221);
  EXPECT_EQ(createPCClaim(session, "PCStoredClaim"), 0);
  EXPECT_EQ(setSessionElement(session, "AuthProxyPasswd", "Proxy Secret 5"), 0);
  EXPECT_EQ(getSessionElement(session, "AuthProxyPasswd", buffer, sizeof buffer), 9116);
  // The simulated client has a text for the codes the script engine treats specially.
  for (const char* code : {"9205", "2004"}) {
    ASSERT_EQ(getErrorText(session, code, buffer, sizeof buffer), 0) << code;
    EXPECT_GT(std::strlen(buffer), 0u) << code;
  }
  EXPECT_EQ(destroySessionLodgeline(session, 0), 0);
  EXPECT_EQ(unloadLodgeline(), 0);
  auto log = ReadLogLines(log_path);
  EXPECT_TRUE(HasLine(log, "(loadLodgeline) Successful"));
  EXPECT_FALSE(HasLine(log, "Practice Phrase"));
  EXPECT_FALSE(HasLine(log, "Proxy Secret 5"));
}

}  // namespace
