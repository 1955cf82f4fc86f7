// Behaviour of the claims interface that needs no Java runtime: option and class-path
// building, the runtime library's sources, the log format, and the answers before a load.
// This program never creates a runtime, so the runtime library stays unloaded throughout.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostic_log.h"
#include "jvm_options.h"
#include "lodgeline/lodgeline.h"
#include "marshalling.h"
#include "platform/registry.h"
#include "runtime_locator.h"
#include "test_support.h"

namespace lodgeline {
namespace {

using testing::ClearRuntimeEnvironment;
using testing::HasLine;
using testing::MakeFolder;
using testing::ReadLogLines;
using testing::ScratchDir;
using testing::SetEnv;
using testing::WriteFile;
using vor::platform::Hive;
using vor::platform::Registry;

// One log file, below the scratch folder, that every test in this program writes to and reads
// back.
const std::string& LogPath() {
  static const std::string path = ScratchDir() + "unit.log";
  return path;
}

class ClaimsUnitTest : public ::testing::Test {
 protected:
  // ClearRuntimeEnvironment points VOR_REGISTRY_DIR at ScratchDir() + "registry". MakeFolder then
  // removes and recreates that same folder, so registry values written by an earlier test are
  // gone.
  void SetUp() override {
    ClearRuntimeEnvironment();
    SetEnv("lodge_api_log", LogPath());
    SetEnv("VOR_REGISTRY_DIR", MakeFolder("registry"));
  }
  // Closes the log after every test, including tests that never read it.
  void TearDown() override { CloseLog(); }
};

TEST(LogLineTest, FormatsStampAndMessageWithCrLf) {
  // tm_year counts from 1900 and tm_mon from 0, so 110 and 2 give 2010 and March, producing
  // "2010/03/03 09:05:07".
  std::tm when{};
  when.tm_year = 110;
  when.tm_mon = 2;
  when.tm_mday = 3;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  char line[128];
  size_t length = FormatLogLine(line, sizeof line, when, "(JVMInit) Processing JVM 1.2 or latter");
  EXPECT_EQ(std::string(line, length),
            "2010/03/03 09:05:07 (JVMInit) Processing JVM 1.2 or latter\r\n");
}

TEST(LogLineTest, CutsALongMessageButKeepsTheLineWhole) {
  std::tm when{};
  // 126 gives 2026 and the zeroed tm_mon gives January, so the stamp is "2026/01/01 00:00:00".
  when.tm_year = 126;
  when.tm_mday = 1;
  const std::string message(500, 'm');
  char line[64];
  size_t length = FormatLogLine(line, sizeof line, when, message.c_str());
  // The 500-character message is cut to fit 64 bytes: 63 characters plus a terminator, with the
  // stamp first and CR LF still at the end.
  ASSERT_EQ(length, sizeof line - 1);
  EXPECT_EQ(std::string(line, 20), "2026/01/01 00:00:00 ");
  EXPECT_EQ(std::string(line + length - 2, 2), "\r\n");
  EXPECT_EQ(line[length], '\0');
}

TEST(OptionTest, ReplacesEveryDoublePlus) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"-Dx++y", "-Dx=y"},        {"a++++b", "a==b"}, {"a+++b", "a=+b"}, {"+", "+"},
      {"no change", "no change"}, {"++", "="},        {"", ""},          {"-Da++b++c", "-Da=b=c"},
  };
  // Per these cases, each "++" pair is replaced left to right, so "a+++b" becomes "a=+b" and a
  // lone '+' is kept.
  for (const auto& c : cases) EXPECT_EQ(ReplaceDoublePlus(c.in), c.out) << c.in;
}

TEST(OptionTest, OptionsThatWouldStopTheRuntimeAreFound) {
  struct Case {
    std::vector<std::string> options;
    const char* reason;  // a part of the reason, or nullptr when the options are accepted
  } cases[] = {
      {{"-Xmx1k"}, "'-Xmx1k': maximum heap below 4 MB"},
      {{"-Xmx3m"}, "maximum heap below 4 MB"},
      {{"-XX:MaxHeapSize=1"}, "maximum heap below 4 MB"},
      {{"-Xmx4m"}, nullptr},
      {{"-Xmx1k", "-Xmx64M"}, nullptr},  // the last one counts
      {{"-Xmx0"}, nullptr},              // 0: the runtime's default
      {{"-Xmxabc"}, nullptr},            // refused by the runtime itself, safely
      {{"-Xms1023k"}, "initial heap below 1 MB"},
      {{"-XX:InitialHeapSize=1000k"}, "initial heap below 1 MB"},
      {{"-Xms1m"}, nullptr},
      {{"-Xms64m", "-Xmx16m"}, "'-Xms64m' above '-Xmx16m'"},
      {{"-Xmx1g", "-Xms1g"}, nullptr},
      {{"-Xss1"}, "'-Xss1': a thread stack below 136 KB"},
      {{"-Xss135k"}, "thread stack below 136 KB"},
      {{"-XX:ThreadStackSize=100"}, "thread stack below 136 KB"},  // kilobytes
      {{"-Xss136k"}, nullptr},
      {{"-XX:ThreadStackSize=512"}, nullptr},
      {{"-Xss99999999999999999999"}, nullptr},  // does not fit: left to the runtime
      {{"-Xrs", "-Dx=-Xmx1k", "-Xint"}, nullptr},
  };
  for (const Case& c : cases) {
    // Each case is traced by its last option, which is enough to tell the cases apart.
    SCOPED_TRACE(c.options.back());
    const std::optional<std::string> reason = OptionThatStopsTheRuntime(c.options);
    if (c.reason == nullptr) {
      // The message dereferences reason only when the expectation fails, which is exactly when
      // reason has a value.
      EXPECT_FALSE(reason.has_value()) << *reason;
    } else {
      ASSERT_TRUE(reason.has_value());
      // Only a part of the reason text has to match, so the cases check the limit named rather
      // than the whole wording.
      EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
    }
  }
}

TEST(TextTest, ValidUtf8PrefixStopsAtTheFirstBadByte) {
  struct Case {
    std::string text;
    size_t valid;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80", 9},
      {"ab\xfc", 2},
      {"\x80", 0},
      {"x\xe2\x82", 1},         // cut at the end
      {"\xc1\xbf", 0},          // overlong two-byte form
      {"\xe0\x9f\xbf", 0},      // overlong three-byte form
      {"\xed\xa0\x80", 0},      // surrogate
      {"\xed\x9f\xbf", 3},      // just below the surrogates
      {"\xf0\x8f\xbf\xbf", 0},  // overlong four-byte form
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"a\xc3\x28", 1},  // continuation byte missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each expected count is the number of leading bytes that form whole, accepted sequences, so a
    // bad or cut sequence ends the prefix before its first byte.
    EXPECT_EQ(ValidUtf8Prefix(c.text.data(), c.text.size()), c.valid);
  }
}

// Per these cases, the ".jar" suffix is matched in any case, and a name that is just ".jar"
// counts.
TEST(OptionTest, RecognisesJarNamesInAnyCase) {
  EXPECT_TRUE(IsJarName("a.jar"));
  EXPECT_TRUE(IsJarName("A.JAR"));
  EXPECT_TRUE(IsJarName("b.Jar"));
  EXPECT_TRUE(IsJarName(".jar"));
  EXPECT_FALSE(IsJarName("c.jar.bak"));
  EXPECT_FALSE(IsJarName("jar"));
  EXPECT_FALSE(IsJarName("ajar"));
}

TEST_F(ClaimsUnitTest, JarListKeepsVisibleJarsInNameOrder) {
  const std::string folder = MakeFolder("jars");
  // Only "A.JAR" and "b.jar" are expected: the hidden jar, the .bak file, the text file and the
  // subfolder are all left out. "A.JAR" comes before "b.jar" because uppercase letters sort before
  // lowercase.
  for (const char* name : {"b.jar", "A.JAR", "c.jar.bak", ".hidden.jar", "notes.txt"}) {
    WriteFile(folder + name, "x");
  }
  std::filesystem::create_directories(folder + "sub");
  // The list comes out the same with or without a trailing slash on the folder, and the folder
  // itself always comes first.
  std::string without_slash = folder.substr(0, folder.size() - 1);
  EXPECT_EQ(JarListFromDirectory(without_slash, "t"),
            folder + ":" + folder + "A.JAR:" + folder + "b.jar");
  EXPECT_EQ(JarListFromDirectory(folder, "t"), folder + ":" + folder + "A.JAR:" + folder + "b.jar");
}

TEST_F(ClaimsUnitTest, JarListOfAMissingFolderIsTheFolderAlone) {
  const std::string missing = ScratchDir() + "no-such-folder";
  ::testing::internal::CaptureStdout();
  std::string list = JarListFromDirectory(missing, "getFileNamesFromDir");
  std::string printed = ::testing::internal::GetCapturedStdout();
  // A missing folder yields just the folder with '/' appended and no jars.
  EXPECT_EQ(list, missing + "/");
  EXPECT_NE(printed.find("(getFileNamesFromDir) opendir() failed - directory " + missing +
                         "/ either doesn't exist"),
            std::string::npos)
      << printed;
}

// Per these cases, "." always comes first, then the kavol_lib_path jar list when that variable is
// set, then CLASSPATH when it is set.
TEST_F(ClaimsUnitTest, ClassPathOptionCombinesJarFolderAndClassPath) {
  const std::string folder = MakeFolder("cp");
  WriteFile(folder + "a.jar", "x");
  struct Case {
    bool lib_path;
    const char* class_path;
    std::string expected;
  } cases[] = {
      {true, nullptr, "-Djava.class.path=.:" + folder + ":" + folder + "a.jar"},
      {true, "/opt/x.jar", "-Djava.class.path=.:" + folder + ":" + folder + "a.jar:/opt/x.jar"},
      {false, nullptr, "-Djava.class.path=."},
      {false, "/opt/x.jar:/opt/y", "-Djava.class.path=.:/opt/x.jar:/opt/y"},
  };
  for (const Case& c : cases) {
    // The environment is reset for each case so one case's kavol_lib_path or CLASSPATH cannot leak
    // into the next.
    ClearRuntimeEnvironment();
    SetEnv("lodge_api_log", LogPath());
    if (c.lib_path) SetEnv("kavol_lib_path", folder);
    if (c.class_path) SetEnv("CLASSPATH", c.class_path);
    EXPECT_EQ(BuildClassPathOption("JVMInit"), c.expected);
  }
  // The log is closed before ReadLogLines reads the file back.
  CloseLog();
  auto lines = ReadLogLines(LogPath());
  EXPECT_TRUE(HasLine(lines, "(JVMInit) No kavol_lib_path environment variable found"));
  EXPECT_TRUE(HasLine(lines, "(JVMInit) No CLASSPATH environment variable found"));
  EXPECT_TRUE(HasLine(lines,
                      "(getFileNamesFromEnv) Found kavol_lib_path : retrieving files from "
                      "path " +
                          folder + " "));
}

// A fake runtime layout: <jdk>/lib/server/libjvm.so, optionally with an agent library in
// <jdk>/lib.
std::string FakeRuntime(bool with_agent) {
  // Different folder names for the two layouts let both exist side by side without MakeFolder
  // wiping the other.
  const std::string jdk = MakeFolder(with_agent ? "jdk-agent" : "jdk-plain");
  std::filesystem::create_directories(jdk + "lib/server");
  WriteFile(jdk + "lib/server/libjvm.so", "x");
  // The agent library sits in <jdk>/lib, two levels above libjvm.so, which is where the next two
  // tests show it being looked for.
  if (with_agent) WriteFile(jdk + "lib/libmic_supp.so", "x");
  return jdk + "lib/server/libjvm.so";
}

// Expected order: class path; -Xrunmic_supp, added even though lodge_winrunner_support is empty;
// -Xint for lodge_jit_off; the jit option; then the numbered parms in order, skipping the unset
// ones; and the encoding last.
TEST_F(ClaimsUnitTest, OptionListInOrderWithGapsInNumberedParms) {
  SetEnv("lodge_winrunner_support", "");
  SetEnv("lodge_jit_off", "1");
  SetEnv("lodge_jit_option", "-Dx++y");
  SetEnv("lodge_parm2", "-Dtwo++2");
  SetEnv("lodge_parm20", "-Dtwenty++a++++b");
  std::vector<std::string> options = BuildJvmOptions("JVMInit", FakeRuntime(true));
  std::vector<std::string> expected = {
      "-Djava.class.path=.", "-Xrunmic_supp",        "-Xint", "-Dx=y", "-Dtwo=2",
      "-Dtwenty=a==b",       "-Dfile.encoding=UTF-8"};
  EXPECT_EQ(options, expected);
}

// A runtime that cannot load an agent library ends the host process: the option is left out.
TEST_F(ClaimsUnitTest, WinRunnerOptionNeedsItsAgentLibrary) {
  // Here the variable is "1" but the fake layout has no libmic_supp.so, so only the default
  // options remain.
  SetEnv("lodge_winrunner_support", "1");
  std::vector<std::string> options = BuildJvmOptions("JVMInit", FakeRuntime(false));
  std::vector<std::string> expected = {"-Djava.class.path=.", "-Dfile.encoding=UTF-8"};
  EXPECT_EQ(options, expected);
  CloseLog();
  EXPECT_TRUE(HasLine(ReadLogLines(LogPath()),
                      "(JVMInit) agent library libmic_supp.so not found: -Xrunmic_supp left out"));
}

TEST_F(ClaimsUnitTest, OptionListKeepsAnEncodingTheUserChose) {
  // A file.encoding the user sets replaces the default one, so the list stays at two options.
  SetEnv("lodge_parm1", "-Dfile.encoding++ISO-8859-1");
  std::vector<std::string> options = BuildJvmOptions("JVMInit", FakeRuntime(false));
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[1], "-Dfile.encoding=ISO-8859-1");
}

TEST_F(ClaimsUnitTest, RegistryNamesTheRuntimeLibrary) {
  const std::string key = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
  // With an empty registry the result is nullopt; CurrentVersion alone still gives nullopt, and
  // only RuntimeLib under key\<version> yields a path. Each failed step leaves the log line
  // checked below.
  EXPECT_EQ(RuntimeLibraryFromRegistry("InitialiseFunctionPointers"), std::nullopt);
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key, "CurrentVersion", "17"));
  EXPECT_EQ(RuntimeLibraryFromRegistry("InitialiseFunctionPointers"), std::nullopt);
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key + "\\17", "RuntimeLib",
                                    "/opt/jre/lib/server/libjvm.so"));
  EXPECT_EQ(RuntimeLibraryFromRegistry("InitialiseFunctionPointers"),
            "/opt/jre/lib/server/libjvm.so");
  CloseLog();
  auto lines = ReadLogLines(LogPath());
  EXPECT_TRUE(HasLine(lines, "Open of key failed. KeyPath: " + key));
  EXPECT_TRUE(HasLine(lines,
                      "(InitialiseFunctionPointers) Retrieve of current current JVM "
                      "version failed"));
  EXPECT_TRUE(HasLine(lines,
                      "(InitialiseFunctionPointers) Retrieve of runtime library key "
                      "failed. key: " +
                          key + "\\17"));
}

TEST_F(ClaimsUnitTest, RuntimeSourcesInOrder) {
  const std::string key = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
  // Nothing configured: the installed JDK (this machine has one, the one the build used).
  auto installed = LocateRuntimeLibrary("t");
  ASSERT_TRUE(installed.has_value());
  EXPECT_TRUE(std::filesystem::exists(*installed)) << *installed;
  // JAVA_HOME comes before the default JDK.
  const std::string home = MakeFolder("jdk");
  std::filesystem::create_directories(home + "lib/server");
  WriteFile(home + "lib/server/libjvm.so", "not really");
  SetEnv("JAVA_HOME", home);
  // Sources in precedence order: java_jre_dll, then the registry, then JAVA_HOME, then the
  // installed JDK.
  EXPECT_EQ(LocateRuntimeLibrary("t"), home + "lib/server/libjvm.so");
  // The registry comes before JAVA_HOME, java_jre_dll before everything.
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key, "CurrentVersion", "1.8"));
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key + "\\1.8", "RuntimeLib", "/reg.so"));
  EXPECT_EQ(LocateRuntimeLibrary("t"), "/reg.so");
  SetEnv("java_jre_dll", "/env.so");
  EXPECT_EQ(LocateRuntimeLibrary("t"), "/env.so");
  // A java_jre_dll that is set but empty is passed over, and the registry is used again.
  SetEnv("java_jre_dll", "");
  EXPECT_EQ(LocateRuntimeLibrary("t"), "/reg.so");
  // ClearRuntimeEnvironment does not unset JAVA_HOME, so the test has to remove it itself.
  testing::UnsetEnv("JAVA_HOME");
}

// A file that is not a runtime, named by each of the two configured sources.
TEST_F(ClaimsUnitTest, LoadWithAFileThatIsNotARuntimeGives1011) {
  const std::string not_runtime = ScratchDir() + "libnotjvm.so";
  WriteFile(not_runtime, "this is not a shared library");
  SetEnv("java_jre_dll", not_runtime);
  EXPECT_EQ(loadLodgeline(), LODGE_RC_NO_RUNTIME);
  // A real shared library without the runtime's entry points.
  SetEnv("java_jre_dll", "libz.so.1");
  EXPECT_EQ(loadLodgeline(), LODGE_RC_NO_RUNTIME);
  testing::UnsetEnv("java_jre_dll");
  const std::string key = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key, "CurrentVersion", "1.8"));
  // The same file that is not a runtime, this time named through the registry source.
  ASSERT_TRUE(Registry::WriteString(Hive::kLocalMachine, key + "\\1.8", "RuntimeLib", not_runtime));
  EXPECT_EQ(loadLodgeline(), LODGE_RC_NO_RUNTIME);
  CloseLog();
  auto lines = ReadLogLines(LogPath());
  EXPECT_TRUE(HasLine(lines, "(InitialiseFunctionPointers) JVM loadlibrary: " + not_runtime));
  EXPECT_TRUE(HasLine(lines, "(InitialiseFunctionPointers) load of JVM library failed"));
  EXPECT_TRUE(HasLine(lines, "(InitialiseFunctionPointers) JVM loadlibrary: libz.so.1"));
  EXPECT_TRUE(HasLine(lines,
                      "(InitialiseFunctionPointers) GetProcAddress of JNI_GETDefaultJavaVMInitArgs "
                      "failed"));
  EXPECT_TRUE(HasLine(lines, "(JVMInit) failed: 1011"));
  // -1 is a sentinel that shows whether lodgeCountJVMs wrote anything.
  int count = -1;
  // Still nothing loaded: the count is not available from a library that did not load.
  SetEnv("java_jre_dll", not_runtime);
  // With no library loaded the count call fails and leaves count at its sentinel.
  EXPECT_EQ(lodgeCountJVMs(&count), LODGE_RC_INTERNAL);
  EXPECT_EQ(count, -1);
}

TEST_F(ClaimsUnitTest, EveryOperationBeforeALoadGives1003) {
  // These sentinels show that none of the refused calls below writes to its output arguments.
  char buffer[64] = "untouched";
  int value = -1;
  EXPECT_EQ(unloadLodgeline(), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(getVersionId(buffer, sizeof buffer), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(createSessionLodgeline(&value, "/tmp", "secret"), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(destroySessionLodgeline(10000, 1), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(setPCClaimElement(10000, "Name", "Value"), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(getErrorText(10000, "5", buffer, sizeof buffer), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(authoriseContent(10000, "secret", &value), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(listBusinessObject(10000, "a", "b", "|", buffer, sizeof buffer), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(createCryptoStore("a", "b", "c", "d", "e", "f", "g", "h"), LODGE_RC_NOT_LOADED);
  EXPECT_EQ(value, -1);
  EXPECT_STREQ(buffer, "untouched");
  CloseLog();
  auto lines = ReadLogLines(LogPath());
  // Each call logs a header line; calls that take no session show "Session '0'".
  EXPECT_TRUE(HasLine(lines, "----  (unloadLodgeline)  ----"));
  EXPECT_TRUE(HasLine(lines, "(unloadLodgeline) loadLodgeline has not been called."));
  EXPECT_TRUE(HasLine(lines, "----  (setPCClaimElement)  ---  Session '10000'  ----"));
  EXPECT_TRUE(HasLine(lines, "(packAndInvokeMethod) loadLodgeline has not been called."));
  EXPECT_TRUE(HasLine(lines, "----  (createCryptoStore)  ---  Session '0'  ----"));
}

TEST_F(ClaimsUnitTest, VersionNeedsNoLoad) {
  EXPECT_STREQ(getLodgelineCDLLVersion(), "6.0.4");
  CloseLog();
  EXPECT_TRUE(HasLine(ReadLogLines(LogPath()), "Lodgeline CDLL Version Number 6.0.4"));
}

TEST_F(ClaimsUnitTest, BusinessObjectBufferBelow1024IsRefusedBeforeAnythingElse) {
  // The size check runs before the load check: 1023 bytes gives LODGE_RC_BUFFER_TOO_SMALL, while
  // 1024 gets through to LODGE_RC_NOT_LOADED.
  char buffer[1023];
  EXPECT_EQ(createBusinessObject(10000, "T", "P", "I", buffer, sizeof buffer),
            LODGE_RC_BUFFER_TOO_SMALL);
  // With a large enough buffer the load state decides.
  char large[1024];
  EXPECT_EQ(createBusinessObject(10000, "T", "P", "I", large, sizeof large), LODGE_RC_NOT_LOADED);
  CloseLog();
  auto lines = ReadLogLines(LogPath());
  EXPECT_TRUE(HasLine(lines,
                      "(createBusinessObject) Buffer passed was not large enough. Required "
                      "Size 1024  Passed size 1023"));
}

TEST_F(ClaimsUnitTest, NullArgumentsAreRefusedNotRead) {
  char buffer[16];
  // Each null pointer gives LODGE_RC_INTERNAL even though nothing is loaded.
  EXPECT_EQ(lodgeCountJVMs(nullptr), LODGE_RC_INTERNAL);
  EXPECT_EQ(createSessionLodgeline(nullptr, "/tmp", "p"), LODGE_RC_INTERNAL);
  EXPECT_EQ(setPCClaimElement(10000, nullptr, "v"), LODGE_RC_INTERNAL);
  EXPECT_EQ(getPCClaimElement(10000, "n", nullptr, 16), LODGE_RC_INTERNAL);
  EXPECT_EQ(authorisePCClaim(10000, "p", nullptr), LODGE_RC_INTERNAL);
  EXPECT_EQ(listBusinessObject(10000, nullptr, "b", ";", buffer, sizeof buffer), LODGE_RC_INTERNAL);
}

}  // namespace
}  // namespace lodgeline
