// Java runtime selection, SETJAVA and the environment writer on a scratch registry.
#include "kolengine/java_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "kolengine/program_log.h"
#include "kolengine/setup_file.h"
#include "lodgeline_double.h"
#include "platform/registry.h"
#include "test_support.h"

namespace kol {
namespace {

using vor::platform::Hive;
using vor::platform::Registry;

// A std::string copy of the key, so the fixture can append "\\" and a version to it.
const std::string kJre(kJavaRuntimeKey);

class JavaSettingsTest : public ::testing::Test {
 protected:
  // Each test gets its own registry folder, named after the test, so installed versions and
  // CurrentVersion values never carry over between tests.
  void SetUp() override {
    ::setenv("VOR_REGISTRY_DIR",
             testing::ScratchFolder(
                 "registry-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .c_str(),
             1);
  }
  // An installed runtime here is just the version subkey; no values are written under it.
  void Install(const std::string& version) {
    ASSERT_TRUE(Registry::CreateKey(Hive::kLocalMachine, kJre + "\\" + version));
  }
  std::string Current() {
    return Registry::ReadString(Hive::kLocalMachine, kJre, "CurrentVersion").value_or("<none>");
  }
};

// With 1.4 and 1.5 installed and 1.4 current, the calls with 5 and with 0 both pick 1.5.
// SelectJavaRuntime on the version that is already current still returns true, but reports that it
// was already set.
TEST_F(JavaSettingsTest, NewestRuntimeIsSelectedAndKept) {
  Install("1.4");
  Install("1.5");
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, kJre, "CurrentVersion", "1.4"));
  EXPECT_TRUE(SelectNewestJavaRuntime(5));
  EXPECT_EQ(JavaSelectionMessage(), "JRE Version set to 1.5");
  EXPECT_EQ(Current(), "1.5");
  EXPECT_TRUE(SelectNewestJavaRuntime(0));
  EXPECT_EQ(JavaSelectionMessage(), "JRE Version set to 1.5");
  EXPECT_TRUE(SelectJavaRuntime("1.5"));
  EXPECT_EQ(JavaSelectionMessage(), "JRE Already Set to 1.5");
}

// The only installed version is chosen and reported, even when it is 1.4.
TEST_F(JavaSettingsTest, OnlyOlderRuntimeInstalled) {
  Install("1.4");
  EXPECT_TRUE(SelectNewestJavaRuntime(5));
  EXPECT_EQ(JavaSelectionMessage(), "JRE Version set to 1.4");
  EXPECT_EQ(Current(), "1.4");
}

// With only 1.3 installed, selection fails and leaves CurrentVersion at 1.3. Naming a version that
// is not installed also fails, with a message of its own.
TEST_F(JavaSettingsTest, NoSuitableRuntime) {
  Install("1.3");
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, kJre, "CurrentVersion", "1.3"));
  EXPECT_FALSE(SelectNewestJavaRuntime(5));
  EXPECT_EQ(JavaSelectionMessage(),
            "Unable to Set KAVOL java settings: No suitable JRE installed OR Registry Access "
            "denied.");
  EXPECT_EQ(Current(), "1.3");
  EXPECT_FALSE(SelectJavaRuntime("1.6"));
  EXPECT_EQ(JavaSelectionMessage(),
            "JRE 1.6 not installed OR access to Registry Entry not allowed.");
}

TEST_F(JavaSettingsTest, SetJavaBuiltin) {
  lodgeline_double::Reset();
  testing::TestContext ctx;
  // Each run builds a fresh interpreter on the shared context and runs one CRLF-terminated line.
  // The result is variable R, or "" if the line never set it.
  auto run = [&ctx](const std::string& line) {
    TKOLExecuteObject interpreter(ctx.context);
    interpreter.Reset();
    testing::RunScript(interpreter, line + "\r\n");
    const std::string* r = interpreter.variables().Find("R");
    return r ? *r : std::string();
  };
  EXPECT_EQ(
      run("SETJAVA,9991,R,,1.6"),
      "Unable to Set KAVOL java settings: No suitable JRE installed OR Registry Access denied.");
  // With 1.5 installed but 1.6 asked for, the builtin falls back to the newest installed version
  // and prefixes the not-found note.
  Install("1.5");
  EXPECT_EQ(run("SETJAVA,9992,R,,1.6"), "Java version specified not found. JRE Version set to 1.5");
  Install("1.6");
  EXPECT_EQ(run("SETJAVA,0,R,,1.6"), "OK: Changed Java version to 1.6");
  EXPECT_EQ(Current(), "1.6");
}

// The setup's env-N lines are read from 1 upward until a number is missing, so env-4 after the gap
// at 3 is ignored. Each value is NAME^VALUE split at the first '^', which keeps "C:\\a^b" whole.
// The first run, with no environment key, logs the open failure. The second run writes PATHX but
// not KOL_ALREADY, whose process value already matches.
TEST_F(JavaSettingsTest, EnvironmentWriter) {
  const std::string folder = testing::ScratchFolder("envlog");
  ProgramLog log;
  log.Configure(true, folder + "log.txt");
  const std::string env_key(kEnvironmentKey);
  ::setenv("KOL_ALREADY", "same", 1);
  const SetupFile setup(
      LineList{"env-1=PATHX^C:\\a^b", "env-2=KOL_ALREADY^same", "env-4=SKIPPED^x"});
  // Without the environment key nothing is written.
  WriteEnvironment(setup, log);
  EXPECT_FALSE(Registry::KeyExists(Hive::kLocalMachine, env_key));
  ASSERT_TRUE(Registry::CreateKey(Hive::kLocalMachine, env_key));
  WriteEnvironment(setup, log);
  EXPECT_EQ(Registry::ReadString(Hive::kLocalMachine, env_key, "PATHX"), "C:\\a^b");
  EXPECT_FALSE(Registry::Read(Hive::kLocalMachine, env_key, "KOL_ALREADY").has_value());
  EXPECT_FALSE(Registry::Read(Hive::kLocalMachine, env_key, "SKIPPED").has_value())
      << "entries after a gap are not read";
  const std::vector<std::string> messages = testing::LogMessages(folder + "log.txt");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "PATHX^C:\\a^b was not set", "Could not open \"environment\" key",
                          "Environment variable KOL_ALREADY OK.", "PATHX^C:\\a^b was not set",
                          "Environment variable KOL_ALREADY OK."}));
}

// kavol_lib_path is cleared first so the default applies. The result is the given folder plus
// "kavol", which is also stored in the environment. A second call returns the stored value instead
// of using its new folder.
TEST(JarFolderTest, DefaultsToTheProgramFolder) {
  ::unsetenv("kavol_lib_path");
  EXPECT_EQ(ApplyDefaultJarFolder("/opt/vor/"), "/opt/vor/kavol");
  EXPECT_STREQ(std::getenv("kavol_lib_path"), "/opt/vor/kavol");
  EXPECT_EQ(ApplyDefaultJarFolder("/elsewhere/"), "/opt/vor/kavol") << "a set value is kept";
}

}  // namespace
}  // namespace kol
