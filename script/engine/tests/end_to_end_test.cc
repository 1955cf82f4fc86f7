// End to end: scripts run through the real LodgelineC, which hosts a Java runtime in this
// process and forwards every call to the simulated claims client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "kolengine/function_list.h"
#include "lodgeline/lodgeline.h"
#include "test_support.h"

namespace kol {
namespace {

using testing::RunResult;

// Loads the claims interface once for the whole program (the Java runtime stays in the process).
class ClaimsInterfaceEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test. The folder change must come first because the runtime fixes its
  // working folder when it starts. An already-loaded answer counts as success, so a runtime still
  // in the process does not fail the run.
  void SetUp() override {
    // The Java runtime takes its working folder once, when it starts: a scratch folder.
    ASSERT_EQ(::chdir(testing::ScratchFolder("jvm").c_str()), 0);
    const int rc = loadLodgeline();
    ASSERT_TRUE(rc == 0 || rc == LODGE_RC_ALREADY_LOADED) << "loadLodgeline answered " << rc;
  }
  // Unloads the claims interface once, after the last test of the program has finished.
  void TearDown() override { unloadLodgeline(); }
};

// Registering from a namespace-scope initializer lets gtest own and run the environment without
// any call from main.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ClaimsInterfaceEnvironment);

class EndToEndTest : public ::testing::Test {
 protected:
  // Each test gets a store folder named after itself and makes it the working folder, so outbox
  // files from one test are never counted by another. The error code table is loaded so that
  // expected texts can be looked up rather than written into the tests.
  void SetUp() override {
    store_ = testing::ScratchFolder(
        std::string("store-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(::chdir(store_.c_str()), 0);
    ctx_.context.error_codes.Load(testing::ExamplesFolder() + "ecodes.txt");
  }
  // Runs a script on a freshly reset interpreter, remembers the session it opened and destroys
  // that session afterwards. Only ids above 9999 are taken as open sessions, so a run that opened
  // none has nothing destroyed.
  RunResult Run(const std::string& script) {
    TKOLExecuteObject interpreter(ctx_.context);
    interpreter.Reset();
    RunResult result = testing::RunScript(interpreter, script);
    session_ = interpreter.SessionId;
    if (session_ > 9999) destroySessionLodgeline(session_, 1);
    return result;
  }
  RunResult RunFile(const std::string& name) {
    // The samples use the current folder as their store; here each test has its own.
    std::string script = testing::ReadFile(testing::ExamplesFolder() + "scripts/" + name);
    const std::string store_line = "SET,,STORE,,.";
    // Only the first occurrence of the exact store line is rewritten; a sample without it runs
    // with whatever store it names.
    const size_t at = script.find(store_line);
    if (at != std::string::npos) script.replace(at, store_line.size(), "SET,,STORE,," + store_);
    return Run(script);
  }
  // Answers an empty list when the outbox folder was never created, so a test expecting no files
  // does not fail on a missing folder.
  std::vector<std::string> OutboxFiles() {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(store_ + "outbox")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(store_ + "outbox")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Reads the same table the interpreter loaded, so the expected text matches what the script
  // output shows.
  std::string ErrorCodeText(int code) {
    return ctx_.context.error_codes.Lookup(std::to_string(code));
  }
  testing::TestContext ctx_;
  std::string store_;
  int32_t session_ = 0;
};

// The response holds "OK" and then the printed output. The printed claim line must start with
// "Claim LS" and report the assessed benefit. The session id must be above 9999, and exactly one
// file must be left in the outbox.
TEST_F(EndToEndTest, SamplePatientClaimIsSubmittedAndAssessed) {
  const RunResult r = RunFile("pc_claim.klf");
  ASSERT_TRUE(r.completed) << r.text();
  ASSERT_EQ(r.response.size(), 2u) << r.text();
  EXPECT_EQ(r.response[0], "OK");
  const std::string printed = r.response[1];
  EXPECT_EQ(printed.rfind("Claim LS", 0), 0u) << printed;
  EXPECT_NE(printed.find(" ASSESSED, benefit 4250 cents\r\n"), std::string::npos) << printed;
  EXPECT_GT(session_, 9999);
  EXPECT_EQ(OutboxFiles().size(), 1u);
}

TEST_F(EndToEndTest, SampleContentIsSentAndWalkedInAReport) {
  // The sample's report walk prints the size sent and the last item it read; both are checked in
  // the second response line.
  const RunResult r = RunFile("content_report.klf");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.response[1].find("Content of "), 0u) << r.text();
  EXPECT_NE(r.response[1].find(" bytes sent; last item 104\r\n"), std::string::npos) << r.text();
}

TEST_F(EndToEndTest, SpecialAnswersOfTheClient) {
  // Each result variable captures one kind of client answer: a signature-required answer, a
  // content-sent answer, a coded answer, an error from a rejected element value, and an empty
  // report element. Listing the non-zero code on a line lets the run go on past it.
  const RunResult r =
      Run("createSessionLodgeline,0,,," + store_ +
          ",pw\r\n"
          "setSessionElement,0,,,Offline,Y\r\n"
          "createBusinessObject,0,CLAIM,1024,InteractivePatientClaim,#,#\r\n"
          "setBusinessObjectElement,0,,,CLAIM,DateOfLodgement,TODAY\r\n"
          "setBusinessObjectElement,0,,,CLAIM,PatientSanvarCardNum,2950156481\r\n"
          "setBusinessObjectElement,0,,,CLAIM,PatientReferenceNum,1\r\n"
          "createBusinessObject,0,VOUCHER,1024,Voucher,CLAIM,01\r\n"
          "setBusinessObjectElement,0,,,VOUCHER,DateOfService,TODAY\r\n"
          "createBusinessObject,0,SERVICE,1024,Service,VOUCHER,#\r\n"
          "setBusinessObjectElement,0,,,SERVICE,ItemNum,23\r\n"
          "setBusinessObjectElement,0,,,SERVICE,ChargeAmount,5000\r\n"
          "isSignatureRequired,0,SIG,,\r\n"
          "sendContent,2004,SENT,,PCI,pw\r\n"
          "isSignatureRequired,9202,NOSIG,,\r\n"
          "setBusinessObjectElement,9103,BADDATE,,CLAIM,DateOfLodgement,31022026\r\n"
          "createReport,0,,,ProcessingReport,\r\n"
          "getNextReportRow,0,,,\r\n"
          "getReportElement,0,EMPTY,,PatientFamilyName,#\r\n"
          "PRINTF,,,,%s|%s|%s|%s|%s,\"SIG,SENT,NOSIG,BADDATE,EMPTY\"\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.response[1], "0: Signature Required|OK Content Sent.|9202:" + ErrorCodeText(9202) +
                               "|ERROR 9103:" + ErrorCodeText(9103) + "|--EMPTY--\r\n");
}

TEST_F(EndToEndTest, FailuresCarryTheClientsTexts) {
  // A store that cannot be opened stops the run. The output shows the expected and actual codes
  // and the client's error text, but never the pass phrase given as the last parameter.
  const RunResult r = Run("createSessionLodgeline,0,,,/no/such/store,pw\r\n");
  EXPECT_FALSE(r.completed);
  EXPECT_NE(r.script_output().find("Actual result \"9002\"\r\nERROR 9002:" + ErrorCodeText(9002)),
            std::string::npos)
      << r.text();
  EXPECT_EQ(r.script_output().find("pw"), std::string::npos) << "the pass phrase is masked";
}

TEST_F(EndToEndTest, EncryptedPassPhraseOpensASession) {
  // The PHRASEKEYS document is set as keys before either "$$$" phrase is used. The first session
  // must open with code 0 and the second must answer 9004.
  const RunResult r =
      Run("BEGINDOC,,PHRASEKEYS\r\nsecrt*\r\n123456\r\nENDDOC\r\nSETKEYS,0,,,PHRASEKEYS\r\n"
          "createSessionLodgeline,0,S,," +
          store_ +
          ",$$$010201651543\r\n"
          "createSessionLodgeline,9004,E,," +
          store_ + ",$$$0901\r\n");
  EXPECT_TRUE(r.completed) << r.text();
}

TEST_F(EndToEndTest, ClaimsInterfaceCallsOfTheRunner) {
  // The runtime count must be one, matching the single load done by the environment. The version
  // and error text come straight from the client.
  const RunResult r =
      Run("lodgeCountJVMs,0,N,,0\r\n"
          "getLodgelineCDLLVersion,0,V,,\r\n"
          "getVersionId,0,ID,200,#,0\r\n"
          "getErrorText,0,T,,9205,#,2048\r\n"
          "PRINTF,,,,%s|%s|%s,\"N,V,T\"\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.response[1], "1|6.0.4|" + ErrorCodeText(9205) + "\r\n");
}

}  // namespace
}  // namespace kol
