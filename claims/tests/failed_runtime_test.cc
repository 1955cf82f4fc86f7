// A runtime that cannot be created. The runtime library aborts the process when asked to
// create a runtime after a failed creation, and some options end the process from inside the
// creation: neither may reach the runtime library from a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lodgeline/lodgeline.h"
#include "test_support.h"

namespace {

using lodgeline::testing::HasLine;
using lodgeline::testing::ReadLogLines;
using lodgeline::testing::ScratchDir;
using lodgeline::testing::SetEnv;
using lodgeline::testing::UnsetEnv;

std::string LogPath() { return ScratchDir() + "failed.log"; }

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

int CountRuntimes() {
  int count = -1;
  EXPECT_EQ(lodgeCountJVMs(&count), 0);
  return count;
}

TEST(FailedRuntimeTest, RefusedOptionsThenAFailedCreationThatIsNotRepeated) {
  lodgeline::testing::ClearRuntimeEnvironment();
  SetEnv("lodge_api_log", LogPath());
  SetEnv("java_jre_dll", LODGE_TEST_JVM);
  SetEnv("kavol_lib_path", LODGE_TEST_CLIENT_DIR);
  SetEnv("lodge_parm1", "-Xrs");

  // Options the runtime answers by ending the process, or by a failed creation: refused
  // before the runtime library sees them, so a corrected setting can still load later.
  struct Case {
    const char* parm2;
    const char* parm3;
    const char* reason;
  } cases[] = {
      {"-Xmx1k", nullptr, "option '-Xmx1k': maximum heap below 4 MB ends the process"},
      {"-XX:MaxHeapSize=1", nullptr, "option '-XX:MaxHeapSize=1': maximum heap below 4 MB"},
      {"-Xms1k", nullptr, "initial heap below 1 MB"},
      {"-Xms64m", "-Xmx16m", "an initial heap above the maximum"},
      {"-Xss1", nullptr, "option '-Xss1': a thread stack below 136 KB makes creation fail"},
  };
  // The log is kept across the loads: each refusal adds its own lines.
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parm2);
    ++refused;
    SetEnv("lodge_parm2", c.parm2);
    if (c.parm3 != nullptr) {
      SetEnv("lodge_parm3", c.parm3);
    } else {
      UnsetEnv("lodge_parm3");
    }
    EXPECT_EQ(loadLodgeline(), LODGE_RC_ATTACH_FAILED);
    const auto log = ReadLogLines(LogPath());
    EXPECT_EQ(CountLines(log, std::string("(JVMInit) JVM not created: ") + "option '"), refused)
        << c.reason;
    EXPECT_TRUE(HasLine(log, c.reason));
    EXPECT_EQ(CountLines(log, "(JVMInit) failed: 1001"), refused);
    EXPECT_FALSE(HasLine(log, "About to attempt create of JVM"));
  }
  UnsetEnv("lodge_parm3");
  EXPECT_EQ(CountRuntimes(), 0);

  // A size the runtime cannot read: creation fails without ending the process. It is the only
  // creation attempted; the next loads answer 1001 at once.
  SetEnv("lodge_parm2", "-Xmxabc");
  EXPECT_EQ(loadLodgeline(), LODGE_RC_ATTACH_FAILED);
  EXPECT_EQ(loadLodgeline(), LODGE_RC_ATTACH_FAILED);
  SetEnv("lodge_parm2", "-Xmx64m");  // a sound setting does not bring creation back
  EXPECT_EQ(loadLodgeline(), LODGE_RC_ATTACH_FAILED);
  const auto log = ReadLogLines(LogPath());
  EXPECT_EQ(CountLines(log, "(JVMInit) About to attempt create of JVM"), 1);
  EXPECT_TRUE(HasLine(log, "(JVMInit) JVM create result: -6"));
  EXPECT_EQ(CountLines(log,
                       "(JVMInit) creation of the JVM failed earlier in this process; "
                       "not attempted again"),
            2);
  EXPECT_EQ(CountRuntimes(), 0);
  char buffer[16];
  EXPECT_EQ(getPCClaimElement(10000, "x", buffer, sizeof buffer), LODGE_RC_NOT_LOADED);
}

}  // namespace
