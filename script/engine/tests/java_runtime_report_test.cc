// The runner's Java runtime line, for each source the claims interface takes its runtime from.
#include "kolengine/java_runtime_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "kolengine/java_settings.h"
#include "platform/java_runtime.h"
#include "platform/registry.h"
#include "test_support.h"

namespace kol {
namespace {

using vor::platform::Hive;
using vor::platform::Registry;

// Each test gets its own registry folder, named after the test, so registry values written in one
// test are absent in the next. java_jre_dll is cleared because, when set, it is the first source
// the report checks.
class JavaRuntimeReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VOR_REGISTRY_DIR",
             testing::ScratchFolder(
                 "report-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .c_str(),
             1);
    ::unsetenv("java_jre_dll");
  }
  // Unset again so that a value set by one test does not reach later tests in the same process.
  void TearDown() override { ::unsetenv("java_jre_dll"); }
};

TEST_F(JavaRuntimeReportTest, JavaJreDllComesFirst) {
  const std::string library = testing::ScratchFolder("jre") + "libjvm.so";
  // Any content will do; the test only needs the file to exist.
  testing::WriteFile(library, "x");
  ::setenv("java_jre_dll", library.c_str(), 1);
  EXPECT_EQ(JavaRuntimeReport(), "Java runtime from java_jre_dll: " + library);
  ::setenv("java_jre_dll", "/nonexistent/libjvm.so", 1);
  // A path that does not exist yields this error text rather than a fall-back to the registry or
  // an installed runtime.
  EXPECT_EQ(JavaRuntimeReport(),
            "java_jre_dll names /nonexistent/libjvm.so, which does not exist: set it to the "
            "path of libjvm.so");
}

// With only CurrentVersion written, the registry is passed over, so the expected text depends on
// whether this machine has a runtime installed. Once RuntimeLib exists under the version's subkey,
// the registry entry wins over any installed runtime.
TEST_F(JavaRuntimeReportTest, ThenTheRegistryThenTheInstalledRuntime) {
  const std::string key(kJavaRuntimeKey);
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key, "CurrentVersion", "17"));
  // A version without its RuntimeLib value does not count.
  const std::optional<std::string> installed = vor::platform::InstalledJavaRuntimeLibrary();
  if (installed) {
    EXPECT_EQ(JavaRuntimeReport(), "Java runtime found: " + *installed);
  } else {
    EXPECT_EQ(JavaRuntimeReport(),
              "No Java runtime found: install OpenJDK (apt install openjdk-17-jre-headless) or "
              "set java_jre_dll to the path of libjvm.so");
  }
  ASSERT_TRUE(
      Registry::WriteString(Hive::kLocalMachine, key + "\\17", "RuntimeLib", "/opt/jre/libjvm.so"));
  EXPECT_EQ(JavaRuntimeReport(), "Java runtime 17 from the registry: /opt/jre/libjvm.so");
}

// On an empty scratch registry, whichever source the report ends up describing, its text holds
// neither "Registry" nor "JRE".
TEST_F(JavaRuntimeReportTest, NeverTheRegistryTextOfTheDesktopSystem) {
  const std::string report = JavaRuntimeReport();
  EXPECT_EQ(report.find("Registry"), std::string::npos) << report;
  EXPECT_EQ(report.find("JRE"), std::string::npos) << report;
}

}  // namespace
}  // namespace kol
