// The claims interface against a real Java runtime in this process and the test client.
//
// One runtime per process: the environment below is fixed before the first load, and the
// lifecycle test (the first in this file) sees the process before any runtime exists. Every
// other test loads when needed and leaves the interface loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lodgeline/lodgeline.h"
#include "test_support.h"

namespace {

using lodgeline::testing::ClearRuntimeEnvironment;
using lodgeline::testing::CopyFile;
using lodgeline::testing::FindJar;
using lodgeline::testing::HasLine;
using lodgeline::testing::MakeFolder;
using lodgeline::testing::ReadFile;
using lodgeline::testing::ReadLogLines;
using lodgeline::testing::ScratchDir;
using lodgeline::testing::SetEnv;
using lodgeline::testing::WriteFile;

// The main class name the exception log lines are expected to carry.
constexpr const char* kApiClass = "kvx/kavonline/client/api/LodgelineAPI";

std::string LogPath() { return ScratchDir() + "jvm.log"; }
// This folder's name contains a blank, and ExpectedClassPath must match it byte for byte.
std::string JarFolder() { return ScratchDir() + "jar folder"; }
std::string ExtraClassPath() { return ScratchDir() + "extra-classes"; }

// The settings of the one runtime of this process.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  // A global environment runs once before any test, so these settings are in place before the
  // first load creates the runtime.
  void SetUp() override {
    ClearRuntimeEnvironment();
    const std::string folder = MakeFolder("jar folder");
    // The upper-case extension still puts the jar on the expected class path.
    CopyFile(FindJar(LODGE_TEST_CLIENT_DIR), folder + "TestClient.JAR");
    // Hidden and non-jar names are not on the class path (the hidden one would bring the
    // fallback class along).
    CopyFile(FindJar(LODGE_TEST_FALLBACK_DIR), folder + ".hidden.jar");
    // A file that only contains ".jar" in its name; ExpectedClassPath leaves it out.
    WriteFile(folder + "c.jar.bak", "x");
    MakeFolder("extra-classes");
    SetEnv("lodge_api_log", LogPath());
    SetEnv("java_jre_dll", LODGE_TEST_JVM);
    SetEnv("kavol_lib_path", JarFolder());  // no trailing separator
    SetEnv("CLASSPATH", ExtraClassPath());
    // The "++" pairs are expected to arrive as "=", so the runtime sees lodge.test.jit set to
    // "a==b", as OptionsAndClassPathReachTheRuntime checks.
    SetEnv("lodge_jit_option", "-Dlodge.test.jit++a++++b");
    // Parameter 2 is still read with parameter 1 unset; the property lodge.test.gap must arrive as
    // "two".
    SetEnv("lodge_parm2", "-Dlodge.test.gap++two");  // lodge_parm1 stays unset
    SetEnv("lodge_parm5", "-Xcheck:jni");            // the runtime checks every JNI use
    SetEnv("lodge_parm9", "-Xrs");                   // the test program keeps its signals
  }
};

// The environment is registered during static initialisation; gtest takes ownership of it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

std::vector<std::string> Log() { return ReadLogLines(LogPath()); }

std::string ExpectedClassPath() {
  // The folder is configured without a trailing "/", and the expected path adds one.
  const std::string folder = JarFolder() + "/";
  // Order expected: the current folder, the jar folder, each visible jar in it, then CLASSPATH.
  // The hidden jar and c.jar.bak are not on it.
  return ".:" + folder + ":" + folder + "TestClient.JAR:" + ExtraClassPath();
}

int CountRuntimes() {
  // -1 shows whether lodgeCountJVMs wrote the count at all.
  int count = -1;
  EXPECT_EQ(lodgeCountJVMs(&count), 0);
  return count;
}

TEST(LifecycleTest, CountLoadTwiceUnloadAndReload) {
  // This test runs first, so no runtime exists yet and an unload has nothing to undo.
  EXPECT_EQ(CountRuntimes(), 0);
  EXPECT_EQ(unloadLodgeline(), LODGE_RC_NOT_LOADED);
  ASSERT_EQ(loadLodgeline(), 0);
  EXPECT_EQ(CountRuntimes(), 1);
  // The refused second load writes the "previously performed" line checked below.
  EXPECT_EQ(loadLodgeline(), LODGE_RC_ALREADY_LOADED);

  auto first_log = Log();
  EXPECT_TRUE(HasLine(first_log,
                      "(loadLodgeline) Load of lodgeline previously performed rc: "
                      "1008"));
  // Parameter 0 is always the class path option built from the folder and CLASSPATH.
  EXPECT_TRUE(HasLine(first_log, "(JVMInit) Parameter 0=-Djava.class.path=" + ExpectedClassPath()));
  EXPECT_TRUE(HasLine(first_log, "(JVMInit) lodge_jit_option='-Dlodge.test.jit++a++++b'"));
  EXPECT_TRUE(HasLine(first_log, "(JVMInit) JVM create result: 0"));
  EXPECT_TRUE(HasLine(first_log, "(lodgeLinkClass_Throwable) In **INLINED** JNIATTACH()"));
  EXPECT_TRUE(HasLine(first_log, "(lodgeLinkClass_Lodgeline) Loaded sucessfully"));
  EXPECT_TRUE(HasLine(first_log, "(loadLodgeline) Successful"));
  // The first load creates the runtime, so it never asks for existing ones.
  EXPECT_FALSE(HasLine(first_log, "call getCreatedJVM"));

  EXPECT_EQ(unloadLodgeline(), 0);
  char text[32];
  // After the unload, calls answer NOT_LOADED, and this call's header becomes the first line of
  // the new log file.
  EXPECT_EQ(getErrorText(10000, "1", text, sizeof text), LODGE_RC_NOT_LOADED);
  // The runtime outlives the unload, so this load finds it through getCreatedJVM instead of
  // creating a new one.
  ASSERT_EQ(loadLodgeline(), 0);
  EXPECT_EQ(CountRuntimes(), 1);

  auto second_log = Log();
  ASSERT_FALSE(second_log.empty());
  // The unload closed the log: the new file begins with the header of this load.
  EXPECT_NE(second_log.front().find("----  (getErrorText)  ---  Session '10000'  ----"),
            std::string::npos)
      << second_log.front();
  EXPECT_FALSE(HasLine(second_log, "previously performed"));
  EXPECT_TRUE(HasLine(second_log, "(JVMInit) call getCreatedJVM"));
  EXPECT_TRUE(HasLine(second_log, "(getCreatedJVM) JVM count: 1"));
  EXPECT_TRUE(HasLine(second_log, "(JVMInit) Obtained pointer to create JVM"));
  EXPECT_TRUE(HasLine(second_log, "(loadLodgeline) Successful"));
}

// Loads (once) for the tests that need a loaded interface, and opens one session per test.
class LoadedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ALREADY_LOADED is accepted because the lifecycle test may already have left the interface
    // loaded.
    int rc = loadLodgeline();
    ASSERT_TRUE(rc == 0 || rc == LODGE_RC_ALREADY_LOADED) << rc;
  }
  void SetUp() override { ASSERT_EQ(createSessionLodgeline(&session_, "/store", "pw"), 0); }
  // Force 1 with the result ignored, so a session a test has already destroyed does not fail the
  // teardown.
  void TearDown() override { destroySessionLodgeline(session_, 1); }

  // The next call of the session answers as `directive` says (see the test client).
  void Next(const std::string& directive) {
    // The directive applies to this session's next call only, so each case sets its own.
    ASSERT_EQ(setSessionElement(session_, "TestNext", directive.c_str()), 0);
  }
  std::string Property(const std::string& name) {
    // The client answers "TestProperty:<name>" with the runtime's system property of that name.
    char buffer[4096] = {};
    EXPECT_EQ(getSessionElement(session_, ("TestProperty:" + name).c_str(), buffer, sizeof buffer),
              0);
    return buffer;
  }
  // A negative session means this test's own; CryptoStoreGoesToSessionZero passes 0 to read
  // session 0's record.
  std::string LastCall(int session = -1) {
    // 8192 bytes leave room for the 5000-character input echoed back by
    // LongValuesAreLoggedByLength.
    std::vector<char> buffer(8192);
    EXPECT_EQ(getSessionElement(session < 0 ? session_ : session, "TestLastCall", buffer.data(),
                                static_cast<int>(buffer.size())),
              0);
    return buffer.data();
  }

  int session_ = 0;
};

TEST_F(LoadedTest, OptionsAndClassPathReachTheRuntime) {
  EXPECT_EQ(Property("lodge.test.gap"), "two");
  EXPECT_EQ(Property("lodge.test.jit"), "a==b");
  EXPECT_EQ(Property("java.class.path"), ExpectedClassPath());
  // The runtime sees UTF-8 as its file encoding, which the byte-for-byte test relies on.
  EXPECT_EQ(Property("file.encoding"), "UTF-8");
}

TEST_F(LoadedTest, TextsCrossByteForByte) {
  const std::string text = "M\xc3\xbcller \xe2\x82\xac 100";  // UTF-8
  char buffer[64];
  // The client echoes the element name, so the UTF-8 bytes must come back unchanged.
  ASSERT_EQ(getPCClaimElement(session_, text.c_str(), buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), "getPCClaimElement(" + text + ")");
}

TEST_F(LoadedTest, SessionCreationAnswers) {
  int id = 77;
  // 9999 is not above the result-code range, so it is returned as a failure and id keeps 77.
  EXPECT_EQ(createSessionLodgeline(&id, "answer:9999", "pw"), 9999);
  EXPECT_EQ(id, 77);
  EXPECT_EQ(createSessionLodgeline(&id, "answer:10000", "pw"), 0);
  EXPECT_EQ(id, 10000);
  id = 77;
  EXPECT_EQ(createSessionLodgeline(&id, "answer:4711", "pw"), 4711);
  // A client answering success without a session id is turned into LODGE_RC_INTERNAL.
  EXPECT_EQ(createSessionLodgeline(&id, "answer:0", "pw"), LODGE_RC_INTERNAL);
  EXPECT_EQ(createSessionLodgeline(&id, "throw", "pw"), LODGE_RC_SESSION_EXCEPTION);
  EXPECT_EQ(id, 77);

  ASSERT_EQ(createSessionLodgeline(&id, "/store/practice", "Sesame Phrase 1"), 0);
  EXPECT_GT(id, 9999);
  char answer[8];
  // The client compares the pass phrase it received; "yes" and its NUL fit the 8-byte buffer.
  ASSERT_EQ(getSessionElement(id, "TestPassphraseIs:Sesame Phrase 1", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "yes");
  EXPECT_EQ(destroySessionLodgeline(id, 0), 0);
  // The second destroy finds no session, and the client's 5002 is passed through.
  EXPECT_EQ(destroySessionLodgeline(id, 0), 5002);

  auto log = Log();
  EXPECT_TRUE(HasLine(log, "(jniCreateSessionLodgeline) FilePath /store/practice"));
  EXPECT_TRUE(HasLine(log, "(jniCreateSessionLodgeline) new SessionId: " + std::to_string(id)));
  EXPECT_TRUE(HasLine(log, "(jniCreateSessionLodgeline) failed with result: 9999"));
  EXPECT_TRUE(HasLine(log,
                      "(jniCreateSessionLodgeline) create of lodgeline session failed - "
                      "result: 1004"));
  EXPECT_TRUE(HasLine(log, "(jniDestroySessionLodgeline) failed with result: 5002"));
  int lines_with_phrase = 0;
  for (const auto& line : log) {
    // Lines carrying the TestPassphraseIs query hold the phrase as an element name, so they are
    // not counted.
    if (line.find("Sesame Phrase 1") != std::string::npos &&
        line.find("TestPassphraseIs") == std::string::npos) {
      ++lines_with_phrase;
    }
  }
  EXPECT_EQ(lines_with_phrase, 0);
}

TEST_F(LoadedTest, DestroyWhenTheClientThrows) {
  Next("throw");
  // A throwing client turns destroy into LODGE_RC_INTERNAL, yet the "session destroyed" line is
  // still written.
  EXPECT_EQ(destroySessionLodgeline(session_, 1), LODGE_RC_INTERNAL);
  EXPECT_TRUE(HasLine(Log(), "(jniDestroySessionLodgeline) session destroyed"));
}

// The buffer protocol and the pass-through of the client's answers, for one output.
TEST_F(LoadedTest, BufferProtocol) {
  struct Case {
    const char* directive;
    int size;
    int rc;
    const char* buffer_after;
  } cases[] = {
      {"out:123456789", 10, 0, "123456789"},
      {"out:123456789", 9, LODGE_RC_BUFFER_TOO_SMALL, "10"},
      {"out:123456789", 1, LODGE_RC_BUFFER_TOO_SMALL, "ZZZZ"},  // "10" and a NUL do not fit
      {"out:", 1, 0, ""},
      {"code:5123", 64, 5123, "ZZZZ"},
      {"throw", 64, LODGE_RC_INTERNAL, "ZZZZ"},
      {"empty", 64, LODGE_RC_INTERNAL, "ZZZZ"},
      {"nonstring", 64, LODGE_RC_INTERNAL, "ZZZZ"},
      {"nullelem", 64, LODGE_RC_INTERNAL, "ZZZZ"},
      {"list:first,second", 64, 0, "first"},  // elements beyond the outputs are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    // "ZZZZ" shows whether a failing call wrote anything to the buffer.
    char buffer[64] = "ZZZZ";
    Next(c.directive);
    // c.size may be smaller than the real 64 bytes; the call only knows the size it is given.
    EXPECT_EQ(getPCClaimElement(session_, "Amount", buffer, c.size), c.rc);
    EXPECT_STREQ(buffer, c.buffer_after);
  }
  auto log = Log();
  // Sizes are logged with three digits, so 10 and 9 appear as 010 and 009.
  EXPECT_TRUE(HasLine(log,
                      "(getNativeString) Buffer passed was not large enough. Required Size "
                      "010  Passed size 009"));
  EXPECT_TRUE(HasLine(log,
                      "(retrieveOutputItem) ERROR index outside vector size. VectorSize: 0  "
                      "IndexPosition: 0"));
  EXPECT_TRUE(HasLine(log, "(packAndInvokeMethod) Failed RC 5123"));
  EXPECT_TRUE(HasLine(log, "(javaException) Exception Occured in function: 'getPCClaimElement'"));
  EXPECT_TRUE(HasLine(log, std::string("(javaException) Function: 'getPCClaimElement' Java "
                                       "Exception: Class='") +
                               kApiClass +
                               "'.  java.lang.IllegalArgumentException: test client told to "
                               "throw in getPCClaimElement"));
  EXPECT_TRUE(HasLine(log, "(callInvokeMethod) Exception found after call"));
  EXPECT_TRUE(HasLine(log, "(packAndInvokeMethod) retrieve of output item '1' failed"));
}

TEST_F(LoadedTest, LongValuesAreLoggedByLength) {
  std::vector<char> buffer(6000);
  Next("long:5000");
  // 5000 characters and the NUL need 5001 bytes.
  ASSERT_EQ(getPCClaimElement(session_, "Long", buffer.data(), 5001), 0);
  EXPECT_EQ(std::strlen(buffer.data()), 5000u);
  Next("long:5000");
  // One byte short: the call writes the size it needs, "5001".
  EXPECT_EQ(getPCClaimElement(session_, "Long", buffer.data(), 5000), LODGE_RC_BUFFER_TOO_SMALL);
  EXPECT_STREQ(buffer.data(), "5001");

  const std::string long_input(5000, 'y');
  ASSERT_EQ(setPCClaimElement(session_, "Note", long_input.c_str()), 0);
  EXPECT_EQ(LastCall(), "setPCClaimElement(Note," + long_input + ")");
  auto log = Log();
  // Long values are logged by their length, for the answer and for the input alike.
  EXPECT_TRUE(HasLine(log, "(getNativeString) length of string item: 5000"));
  EXPECT_TRUE(HasLine(log, "(setIntputString) Adding input item 1 length: '5000'"));
  // Neither 4800-character run appears, so neither text was copied into the log.
  EXPECT_FALSE(HasLine(log, std::string(4800, 'y')));
  EXPECT_FALSE(HasLine(log, std::string(4800, 'x')));
}

// Every forwarded export reaches the client under its own name with its inputs in order.
TEST_F(LoadedTest, EveryForwardedExportPassesItsNameAndInputs) {
  using NoOutput = std::function<int(int)>;
  const struct {
    NoOutput call;
    const char* expected;
  } no_output[] = {
      {[](int s) { return createTransmission(s, "t"); }, "createTransmission(t)"},
      {[](int s) { return cancelTransmission(s); }, "cancelTransmission()"},
      {[](int s) { return sendTransmission(s); }, "sendTransmission()"},
      {[](int s) { return setTransmissionElement(s, "n", "v"); }, "setTransmissionElement(n,v)"},
      {[](int s) { return addDBClaim(s, "t"); }, "addDBClaim(t)"},
      {[](int s) { return includeDBClaim(s); }, "includeDBClaim()"},
      {[](int s) { return createDBClaim(s); }, "createDBClaim()"},
      {[](int s) { return cancelDBClaim(s); }, "cancelDBClaim()"},
      {[](int s) { return setDBClaimElement(s, "n", "v"); }, "setDBClaimElement(n,v)"},
      {[](int s) { return addPCClaim(s, "t"); }, "addPCClaim(t)"},
      {[](int s) { return createPCClaim(s, "ct"); }, "createPCClaim(ct)"},
      {[](int s) { return cancelPCClaim(s); }, "cancelPCClaim()"},
      {[](int s) { return submitPCClaim(s, "pp"); }, "submitPCClaim(pp)"},
      {[](int s) { return acceptPCClaim(s, "pp"); }, "acceptPCClaim(pp)"},
      {[](int s) { return clearClaim(s); }, "clearClaim()"},
      {[](int s) { return setPCClaimCondition(s, "c"); }, "setPCClaimCondition(c)"},
      {[](int s) { return setPCClaimElement(s, "n", "v"); }, "setPCClaimElement(n,v)"},
      {[](int s) { return clearPCClaimElement(s, "n"); }, "clearPCClaimElement(n)"},
      {[](int s) { return createPCVoucher(s, "1"); }, "createPCVoucher(1)"},
      {[](int s) { return createDBVoucher(s, "1"); }, "createDBVoucher(1)"},
      {[](int s) { return cancelVoucher(s, "1"); }, "cancelVoucher(1)"},
      {[](int s) { return setVoucherCondition(s, "1", "c"); }, "setVoucherCondition(1,c)"},
      {[](int s) { return setVoucherElement(s, "1", "n", "v"); }, "setVoucherElement(1,n,v)"},
      {[](int s) { return clearVoucherElement(s, "1", "n"); }, "clearVoucherElement(1,n)"},
      {[](int s) { return createService(s, "1", "2"); }, "createService(1,2)"},
      {[](int s) { return cancelService(s, "2"); }, "cancelService(2)"},
      {[](int s) { return setServiceCondition(s, "2", "c"); }, "setServiceCondition(2,c)"},
      {[](int s) { return setServiceElement(s, "2", "n", "v"); }, "setServiceElement(2,n,v)"},
      {[](int s) { return clearServiceElement(s, "2", "n"); }, "clearServiceElement(2,n)"},
      {[](int s) { return createReport(s, "r", "sel"); }, "createReport(r,sel)"},
      {[](int s) { return getNextReportClaim(s); }, "getNextReportClaim()"},
      {[](int s) { return getNextReportService(s); }, "getNextReportService()"},
      {[](int s) { return clearReport(s); }, "clearReport()"},
      {[](int s) { return resetReport(s); }, "resetReport()"},
      {[](int s) { return isReportAvailable(s); }, "isReportAvailable()"},
      {[](int s) { return getNextReportRow(s); }, "getNextReportRow()"},
      {[](int s) { return getNextReport(s); }, "getNextReport()"},
      {[](int s) { return resetSession(s); }, "resetSession()"},
      {[](int s) { return setSessionElement(s, "n", "v"); }, "setSessionElement(n,v)"},
      {[](int s) { return setPathName(s, "pt", "/p"); }, "setPathName(pt,/p)"},
      {[](int s) { return cancelBusinessObject(s, "t"); }, "cancelBusinessObject(t)"},
      {[](int s) { return setBusinessObjectElement(s, "p", "n", "v"); },
       "setBusinessObjectElement(p,n,v)"},
      {[](int s) { return resetBusinessObjectElement(s, "a", "b"); },
       "resetBusinessObjectElement(a,b)"},
      {[](int s) { return setBusinessObjectCondition(s, "a", "b"); },
       "setBusinessObjectCondition(a,b)"},
      {[](int s) { return includeContent(s); }, "includeContent()"},
      {[](int s) { return addContent(s, "t"); }, "addContent(t)"},
      {[](int s) { return sendContent(s, "tt", "pp"); }, "sendContent(tt,pp)"},
      {[](int s) { return acceptContent(s, "pp"); }, "acceptContent(pp)"},
      {[](int s) { return loadContent(s, "a", "b", "c"); }, "loadContent(a,b,c)"},
      {[](int s) { return isSignatureRequired(s); }, "isSignatureRequired()"},
  };
  for (const auto& c : no_output) {
    // Each export must answer 0 and leave a record holding its own name and inputs in order.
    EXPECT_EQ(c.call(session_), 0) << c.expected;
    EXPECT_EQ(LastCall(), c.expected);
  }

  using WithOutput = std::function<int(int, char*, int)>;
  const struct {
    WithOutput call;
    const char* expected;
  } with_output[] = {
      {[](int s, char* b, int n) { return getTransmissionElement(s, "n", b, n); },
       "getTransmissionElement(n)"},
      {[](int s, char* b, int n) { return getDBClaimElement(s, "n", b, n); },
       "getDBClaimElement(n)"},
      {[](int s, char* b, int n) { return getDBClaim(s, b, n); }, "getDBClaim()"},
      {[](int s, char* b, int n) { return getPCClaim(s, b, n); }, "getPCClaim()"},
      {[](int s, char* b, int n) { return getPCClaimElement(s, "n", b, n); },
       "getPCClaimElement(n)"},
      {[](int s, char* b, int n) { return getVoucherElement(s, "1", "n", b, n); },
       "getVoucherElement(1,n)"},
      {[](int s, char* b, int n) { return getServiceElement(s, "2", "n", b, n); },
       "getServiceElement(2,n)"},
      {[](int s, char* b, int n) { return getReportElement(s, "n", b, n); }, "getReportElement(n)"},
      {[](int s, char* b, int n) { return unloadReport(s, b, n); }, "unloadReport()"},
      {[](int s, char* b, int n) { return getSessionElement(s, "n", b, n); },
       "getSessionElement(n)"},
      {[](int s, char* b, int n) { return getPathName(s, "pt", b, n); }, "getPathName(pt)"},
      {[](int s, char* b, int n) { return getBusinessObjectElement(s, "p", "n", b, n); },
       "getBusinessObjectElement(p,n)"},
      {[](int s, char* b, int n) { return getBusinessObjectCondition(s, "a", "b", b, n); },
       "getBusinessObjectCondition(a,b)"},
      {[](int s, char* b, int n) { return getContent(s, b, n); }, "getContent()"},
      {[](int s, char* b, int n) { return unloadContent(s, b, n); }, "unloadContent()"},
      {[](int s, char* b, int n) { return getUniqueId(s, b, n); }, "getUniqueId()"},
      {[](int s, char* b, int n) { return getNextUniqueId(s, b, n); }, "getNextUniqueId()"},
      {[](int s, char* b, int n) { return createBusinessObject(s, "t", "p", "i", b, n); },
       "createBusinessObject(t,p,i)"},
  };
  for (const auto& c : with_output) {
    // The buffer is zeroed so that STREQ reads only what the client wrote.
    char buffer[1024] = {};
    EXPECT_EQ(c.call(session_, buffer, sizeof buffer), 0) << c.expected;
    EXPECT_STREQ(buffer, c.expected);
  }
  char text[128];
  // getErrorText is checked by its answer text, not by the call record.
  ASSERT_EQ(getErrorText(session_, "5123", text, sizeof text), 0);
  EXPECT_STREQ(text, "Test error text for code 5123");
}

TEST_F(LoadedTest, ArgumentsHandedToInvokeMethod) {
  // 7000 + 100 with a vector + 50 when the array is not String[] + the number of inputs.
  Next("probe");
  // No inputs and no output: 7000 + 0.
  EXPECT_EQ(includeContent(session_), 7000);  // no inputs: empty String[], no vector: null
  Next("probe");
  char buffer[16];
  // One output and two inputs: 7000 + 100 + 2 = 7102.
  EXPECT_EQ(getVoucherElement(session_, "1", "n", buffer, sizeof buffer), 7102);
  Next("probe");
  // Three inputs and no output: 7000 + 3 = 7003.
  EXPECT_EQ(setVoucherElement(session_, "1", "n", "v"), 7003);
  // isReportAvailable and isSignatureRequired answer the client's code as it is.
  Next("code:1");
  // Code 1 is returned as success-like data, not turned into an error.
  EXPECT_EQ(isReportAvailable(session_), 1);
}

TEST_F(LoadedTest, CryptoStoreGoesToSessionZero) {
  Next("probe");  // directed at this session, so not used by the session-0 call
  // The directive set just before stays on this session because the crypto store call runs on
  // session 0.
  EXPECT_EQ(createCryptoStore("sign.p12", "enc.p12", "trust.der", "kavsign.der", "kavenc.der",
                              "OldPhrase9", "/stores/new", "NewPhrase9"),
            0);
  auto log = Log();  // read before the test's own query below logs the recorded call
  EXPECT_TRUE(HasLine(log, "(setIntputString) Adding input item 0 value: 'sign.p12'"));
  // Only the prefix is checked: input 5 is logged without its value, and the two checks below
  // confirm neither phrase appears.
  EXPECT_TRUE(HasLine(log, "(setIntputString) Adding input item 5"));
  EXPECT_TRUE(HasLine(log, "(setIntputString) Adding input item 6 value: '/stores/new'"));
  EXPECT_FALSE(HasLine(log, "OldPhrase9"));
  EXPECT_FALSE(HasLine(log, "NewPhrase9"));
  // Session 0's record shows all eight inputs, the pass phrases included, reached the client in
  // order.
  EXPECT_EQ(LastCall(0),
            "createCryptoStore(sign.p12,enc.p12,trust.der,kavsign.der,kavenc.der,OldPhrase9,"
            "/stores/new,NewPhrase9)");
}

TEST_F(LoadedTest, AuthoriseReadsTheSize) {
  struct Case {
    std::function<int(int, const char*, int*)> call;
    const char* directive;
    int rc;
    int size;
  } cases[] = {
      {authoriseContent, nullptr, 0, 1235},  // the client's 1234, plus one
      {authorisePCClaim, nullptr, 0, 1234},
      {authoriseDBClaim, nullptr, 0, 1234},
      {authorisePCClaim, "out:123456789012", LODGE_RC_BUFFER_TOO_SMALL, -1},
      {authorisePCClaim, "out:123456789", 0, 123456789},  // 9 digits fit the 10 bytes
      {authorisePCClaim, "out:0", 0, 0},
      // Only digits make a size: anything else is refused, the caller's integer untouched.
      {authoriseContent, "out:abc", LODGE_RC_INTERNAL, -1},
      {authorisePCClaim, "out: 12", LODGE_RC_INTERNAL, -1},
      {authorisePCClaim, "out:-5", LODGE_RC_INTERNAL, -1},
      {authoriseDBClaim, "out:+7", LODGE_RC_INTERNAL, -1},
      {authoriseDBClaim, "out:12abc", LODGE_RC_INTERNAL, -1},
      {authoriseContent, "out:", LODGE_RC_INTERNAL, -1},
      {authoriseDBClaim, "code:4711", 4711, -1},
      {authoriseDBClaim, "throw", LODGE_RC_INTERNAL, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive ? c.directive : "default");
    if (c.directive) Next(c.directive);
    // -1 stays in place whenever the call does not succeed.
    int size = -1;
    EXPECT_EQ(c.call(session_, "Auth Phrase 7", &size), c.rc);
    EXPECT_EQ(size, c.size);
  }
  auto log = Log();
  EXPECT_TRUE(HasLine(log, "(authoriseContent) Size of authorised content: '1235'"));
  EXPECT_TRUE(HasLine(log, "(authorisePCClaim) Size of authorised PC claim: '1234'"));
  EXPECT_TRUE(HasLine(log, "(authoriseDBClaim) Size of authorised DB claim: '1234'"));
  EXPECT_TRUE(HasLine(log,
                      "(authorisePCClaim) size answered by the client is not a decimal number: "
                      "'-5'"));
  // Authorise passes its phrase with logging off, so it never reaches the log.
  EXPECT_FALSE(HasLine(log, "Auth Phrase 7"));
}

TEST_F(LoadedTest, TextsThatAreNotUtf8AreRefused) {
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"Latin-1 byte", "M\xfcller"},
      {"lone continuation byte", "a\x80" "b"},
      {"cut sequence at the end", "euro \xe2\x82"},
      {"overlong slash", "\xc0\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[64] = "before";  // the client would answer "getPCClaimElement(...)" here
    EXPECT_EQ(getPCClaimElement(session_, c.text.c_str(), buffer, sizeof buffer),
              LODGE_RC_INTERNAL);
    // A refused text never reaches the client, so the buffer keeps "before".
    EXPECT_STREQ(buffer, "before");
    EXPECT_EQ(setPCClaimElement(session_, "Name", c.text.c_str()), LODGE_RC_INTERNAL);
    int other = 0;
    EXPECT_EQ(createSessionLodgeline(&other, c.text.c_str(), "pw"), LODGE_RC_INTERNAL);
    // createSessionLodgeline writes the id only on success, so other stays 0.
    EXPECT_EQ(other, 0);
  }
  auto log = Log();
  // The Latin-1 case "M\xfcller" is 6 bytes, and its second byte is the first one that is not
  // valid UTF-8.
  EXPECT_TRUE(HasLine(log, "(NewJavaString) text is not valid UTF-8 (byte 2 of 6): refused"));
  EXPECT_TRUE(HasLine(log, "(setIntputString) Unable to create Java String object"));
  EXPECT_TRUE(
      HasLine(log, "(jniCreateSessionLodgeline) Unable to create string object for FilePath"));
  // Valid UTF-8 up to four bytes still crosses unchanged.
  const std::string valid = "\xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xbc";
  char buffer[64];
  ASSERT_EQ(getPCClaimElement(session_, valid.c_str(), buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), "getPCClaimElement(" + valid + ")");
}

TEST_F(LoadedTest, ListBusinessObject) {
  struct Case {
    const char* directive;
    const char* delimiter;
    int size;
    int rc;
    const char* text;
  } cases[] = {
      {"list:A,BC", "|", 64, 0, "A|BC|"},
      {"list:A,BC", nullptr, 64, 0, "A;BC;"},
      {"list:A,BC", "", 64, 0, "A;BC;"},
      {"list:A,BC", "<>", 64, 0, "A<>BC<>"},
      {"list:A,BC", "|", 6, 0, "A|BC|"},  // exact fit: five bytes and the NUL
      {"list:A,BC", "|", 5, LODGE_RC_BUFFER_TOO_SMALL, nullptr},
      {"list:A,BC", "|", 4, LODGE_RC_BUFFER_TOO_SMALL, nullptr},
      {"list:", "|", 64, 0, ""},
      {"list:,", "|", 64, 0, "||"},
      {"code:6001", "|", 64, 6001, "ZZZ"},
      {"throw", "|", 64, LODGE_RC_INTERNAL, "ZZZ"},
      {"nonstring", "|", 64, LODGE_RC_INTERNAL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directive) + " size " + std::to_string(c.size));
    char buffer[64] = "ZZZ";
    Next(c.directive);
    EXPECT_EQ(listBusinessObject(session_, "Root/Claims", "Open", c.delimiter, buffer, c.size),
              c.rc);
    if (c.text) {
      EXPECT_STREQ(buffer, c.text);
    }
  }
  // The delimiter is applied on this side and never sent to the client: only the two inputs
  // arrive.
  EXPECT_EQ(LastCall(), "listBusinessObject(Root/Claims,Open)");
  auto log = Log();
  EXPECT_TRUE(HasLine(log,
                      "(listBusinessObjectDetail) Error parsing delimeter. Using default "
                      "value (;)"));
  // "<>" is logged by its length, 2.
  EXPECT_TRUE(HasLine(log, "delimeter length 2"));
  EXPECT_TRUE(HasLine(log, "invoking method callInvokeMethod in listBusinessObject"));
}

TEST_F(LoadedTest, SecretValuesNeverReachTheLog) {
  // The AuthProxy prefix is matched in any case, so all three setting names below hide their
  // values.
  ASSERT_EQ(setSessionElement(session_, "authproxypassword", "Hidden-Value-1"), 0);
  ASSERT_EQ(setSessionElement(session_, "AuthProxyUser", "Hidden-Value-2"), 0);
  ASSERT_EQ(setPathName(session_, "AUTHPROXYPath", "Hidden-Value-3"), 0);
  // Pass phrase arguments of these exports stay out of the log too.
  ASSERT_EQ(submitPCClaim(session_, "Hidden-Value-4"), 0);
  ASSERT_EQ(acceptContent(session_, "Hidden-Value-5"), 0);
  ASSERT_EQ(sendContent(session_, "Type", "Hidden-Value-6"), 0);
  ASSERT_EQ(acceptPCClaim(session_, "Hidden-Value-7"), 0);
  // The nine-character answer to an AuthProxy read must not be logged either.
  Next("long:9");
  char buffer[64];
  ASSERT_EQ(getSessionElement(session_, "AuthProxyPassword", buffer, sizeof buffer), 0);
  // ProxyHost lacks the prefix, so its value is logged as usual.
  ASSERT_EQ(setSessionElement(session_, "ProxyHost", "proxy.example"), 0);
  EXPECT_EQ(LastCall(), "setSessionElement(ProxyHost,proxy.example)");

  auto log = Log();
  for (int i = 1; i <= 7; ++i) {
    EXPECT_FALSE(HasLine(log, "Hidden-Value-" + std::to_string(i))) << i;
  }
  EXPECT_FALSE(HasLine(log, "value: 'xxxxxxxxx'"));
  EXPECT_TRUE(HasLine(log, "(setIntputString) Adding input item 1 value: 'proxy.example'"));
}

TEST_F(LoadedTest, VersionIdFromTheClient) {
  char buffer[64];
  ASSERT_EQ(getVersionId(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "test-client 1.0");
  // "test-client 1.0" is 15 characters and needs 16 bytes with its NUL, so "16" is written.
  EXPECT_EQ(getVersionId(buffer, 5), LODGE_RC_BUFFER_TOO_SMALL);
  EXPECT_STREQ(buffer, "16");
  // The client answers its version with null, which the call reports as LODGE_RC_INTERNAL.
  ASSERT_EQ(setSessionElement(session_, "TestVersion", "null"), 0);
  EXPECT_EQ(getVersionId(buffer, sizeof buffer), LODGE_RC_INTERNAL);
  ASSERT_EQ(setSessionElement(session_, "TestVersion", "throw"), 0);
  EXPECT_EQ(getVersionId(buffer, sizeof buffer), LODGE_RC_INTERNAL);
  // The normal version is restored so that later tests see it.
  ASSERT_EQ(setSessionElement(session_, "TestVersion", "test-client 1.0"), 0);
  auto log = Log();
  EXPECT_TRUE(HasLine(log, "(getVersionId) version id: 'test-client 1.0'"));
  EXPECT_TRUE(HasLine(log, "(jniGetVersionId) call failed"));
  EXPECT_TRUE(HasLine(log, "(getVersionId) result: 1998"));
}

// The process's runtime, found the way a host that uses Java itself would find it.
JavaVM* ProcessRuntime() {
  // RTLD_NOLOAD only finds a library already in the process; it never loads one.
  void* library = dlopen(LODGE_TEST_JVM, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  using GetCreated = jint (*)(JavaVM**, jsize, jsize*);
  auto get_created = reinterpret_cast<GetCreated>(dlsym(library, "JNI_GetCreatedJavaVMs"));
  JavaVM* vm = nullptr;
  jsize count = 0;
  // Exactly one runtime is expected; anything else yields null.
  if (get_created == nullptr || get_created(&vm, 1, &count) != JNI_OK || count != 1) vm = nullptr;
  // dlclose drops only the reference this lookup took; the runtime stays loaded.
  dlclose(library);
  return vm;
}

bool IsAttached(JavaVM* vm) {
  JNIEnv* env = nullptr;
  // GetEnv answers JNI_OK only on a thread that is attached.
  return vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_OK;
}

TEST_F(LoadedTest, AThreadKeepsTheAttachmentItHad) {
  JavaVM* vm = ProcessRuntime();
  ASSERT_NE(vm, nullptr);
  // The load left the main thread as it found it, without attaching it.
  EXPECT_FALSE(IsAttached(vm));  // the load left this thread as it found it
  const int session = session_;
  std::thread attached([vm, session] {
    JNIEnv* env = nullptr;
    // The thread attaches itself first, as a host that uses Java would.
    ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    char buffer[64];
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(getErrorText(session, "42", buffer, sizeof buffer), 0);
      EXPECT_STREQ(buffer, "Test error text for code 42");
      // After each call the thread is still attached, so the calls did not detach a thread they
      // found attached.
      EXPECT_TRUE(IsAttached(vm));
    }
    // Failures unwind the same way.
    EXPECT_EQ(getErrorText(session, "x", buffer, 2), LODGE_RC_BUFFER_TOO_SMALL);
    EXPECT_TRUE(IsAttached(vm));
    vm->DetachCurrentThread();
  });
  attached.join();
  std::thread detached([vm, session] {
    char buffer[64];
    EXPECT_EQ(getErrorText(session, "42", buffer, sizeof buffer), 0);
    // A thread that came in unattached leaves unattached.
    EXPECT_FALSE(IsAttached(vm));
  });
  detached.join();
}

// A host thread with its own Java exception pending: the calls run without it, their own
// failures are theirs, and the host finds its exception pending afterwards, unchanged.
TEST_F(LoadedTest, AHostExceptionIsSetAsideNotBlamedOnTheCall) {
  JavaVM* vm = ProcessRuntime();
  ASSERT_NE(vm, nullptr);
  const int session = session_;
  std::thread host([vm, session] {
    JNIEnv* env = nullptr;
    ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    jclass state_error = env->FindClass("java/lang/IllegalStateException");
    ASSERT_NE(state_error, nullptr);
    // The host's exception is pending before any call is made.
    ASSERT_EQ(env->ThrowNew(state_error, "the host's own"), 0);
    char buffer[64];
    EXPECT_EQ(getErrorText(session, "42", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Test error text for code 42");
    EXPECT_EQ(setPCClaimElement(session, "Name", "Value"), 0);
    // After two successful calls the host's exception is still pending.
    EXPECT_TRUE(env->ExceptionCheck());
    EXPECT_EQ(setSessionElement(session, "TestNext", "throw"), 0);
    // The client's own throw is reported as that call's failure, not confused with the host's
    // exception.
    EXPECT_EQ(createPCClaim(session, "Standard"), LODGE_RC_INTERNAL);  // the client's throw
    ASSERT_TRUE(env->ExceptionCheck());
    jthrowable pending = env->ExceptionOccurred();
    // The pending exception must be cleared before the JNI calls below can be made.
    env->ExceptionClear();
    EXPECT_TRUE(env->IsInstanceOf(pending, state_error));
    jmethodID get_message = env->GetMethodID(env->FindClass("java/lang/Throwable"), "getMessage",
                                             "()Ljava/lang/String;");
    auto message = static_cast<jstring>(env->CallObjectMethod(pending, get_message));
    const char* chars = env->GetStringUTFChars(message, nullptr);
    EXPECT_STREQ(chars, "the host's own");
    env->ReleaseStringUTFChars(message, chars);
    vm->DetachCurrentThread();
  });
  host.join();
  auto log = Log();
  EXPECT_TRUE(HasLine(
      log, "(packAndInvokeMethod) Java exception pending on the calling thread: set aside"));
  EXPECT_TRUE(HasLine(log, "test client told to throw in createPCClaim"));
  // The host's message never reaches the log; only the calls' own exception does.
  EXPECT_FALSE(HasLine(log, "the host's own"));
}

TEST_F(LoadedTest, EightThreadsAtOnce) {
  constexpr int kThreads = 8;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::atomic<long> calls{0};
  std::atomic<long> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int session = 0;
      if (createSessionLodgeline(&session, "/store", "pw") != 0) {
        ++wrong;
        return;
      }
      const std::string element = "E" + std::to_string(t);
      // Each thread keeps calling until the shared deadline three seconds away.
      for (long i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const std::string seq = std::to_string(i);
        char buffer[128];
        if (getVoucherElement(session, seq.c_str(), element.c_str(), buffer, sizeof buffer) != 0 ||
            std::string(buffer) != "getVoucherElement(" + seq + "," + element + ")") {
          ++wrong;
        }
        if (setPCClaimElement(session, element.c_str(), seq.c_str()) != 0) ++wrong;
        // Every eighth turn directs that thread's session to answer 6000 + t, checking that
        // directives stay with their own session.
        if (i % 8 == 0) {
          const int code = 6000 + t;
          const std::string directive = "code:" + std::to_string(code);
          if (setSessionElement(session, "TestNext", directive.c_str()) != 0 ||
              getPCClaimElement(session, "x", buffer, sizeof buffer) != code) {
            ++wrong;
          }
        }
        // Two calls per turn are counted, the coded third call is not.
        calls += 2;
      }
      if (destroySessionLodgeline(session, 0) != 0) ++wrong;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Eight threads must manage more than 80 counted calls in the three seconds.
  EXPECT_GT(calls.load(), kThreads * 10);
  std::printf("%ld calls from %d threads in 3 s\n", calls.load(), kThreads);
  // Every line whole (ReadLogLines fails the test on a broken one).
  auto log = Log();
  // Each call writes at least one line, so the log must hold more lines than there were calls.
  EXPECT_GT(log.size(), static_cast<size_t>(calls.load()));
}

// Unload succeeds whatever the client answers; the next load gets a new instance.
TEST_F(LoadedTest, UnloadWhenTheClientRefuses) {
  // The client is told to answer 77 when unloaded; the unload must still return 0.
  ASSERT_EQ(setSessionElement(session_, "TestUnloadAnswer", "77"), 0);
  EXPECT_EQ(unloadLodgeline(), 0);
  ASSERT_EQ(loadLodgeline(), 0);
  // This time the client throws during unload, which is logged under JVMCleanup.
  ASSERT_EQ(setSessionElement(session_, "TestUnloadThrow", "true"), 0);
  EXPECT_EQ(unloadLodgeline(), 0);
  auto log = Log();
  EXPECT_TRUE(HasLine(log, "(JVMCleanup) call to unloadLodgeline failed: 0"));
  EXPECT_TRUE(HasLine(log, "(javaException) Exception Occured in function: 'JVMCleanup'"));
  ASSERT_EQ(loadLodgeline(), 0);
  char buffer[64];
  // After both refused unloads a fresh load still works with a new client instance.
  EXPECT_EQ(getVersionId(buffer, sizeof buffer), 0);
}

}  // namespace
