// No runtime configured (no java_jre_dll, an empty registry, no JAVA_HOME) and no log file:
// the installed OpenJDK is found, and every operation works without a log.
#include <gtest/gtest.h>

#include <string>

#include "lodgeline/lodgeline.h"
#include "test_support.h"

namespace {

using lodgeline::testing::MakeFolder;
using lodgeline::testing::SetEnv;

TEST(DefaultRuntimeTest, InstalledRuntimeAndNoLog) {
  lodgeline::testing::ClearRuntimeEnvironment();
  lodgeline::testing::UnsetEnv("JAVA_HOME");
  SetEnv("VOR_REGISTRY_DIR", MakeFolder("registry"));
  SetEnv("kavol_lib_path", LODGE_TEST_CLIENT_DIR);
  SetEnv("lodge_parm1", "-Xrs");

  ::testing::internal::CaptureStdout();
  int count = -1;
  EXPECT_EQ(lodgeCountJVMs(&count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(loadLodgeline(), 0);
  EXPECT_EQ(lodgeCountJVMs(&count), 0);
  EXPECT_EQ(count, 1);
  int session = 0;
  ASSERT_EQ(createSessionLodgeline(&session, "/store", "pw"), 0);
  char buffer[64];
  ASSERT_EQ(getErrorText(session, "17", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Test error text for code 17");
  EXPECT_EQ(destroySessionLodgeline(session, 0), 0);
  EXPECT_EQ(unloadLodgeline(), 0);
  ASSERT_EQ(loadLodgeline(), 0);  // a closed log does not come back either
  EXPECT_EQ(unloadLodgeline(), 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Environment variable lodge_api_log not set\n");
}

}  // namespace
