// The claims calls: arguments, success texts, buffers and their enlargement, retries and their
// pauses, the special results, pass-phrase decryption, result translation and the window's
// differences, against the test double of LodgelineC.
#include <gtest/gtest.h>

#include "kolengine/lodgeline_api.h"
#include "kolengine/phrase_keys.h"
#include "lodgeline_double.h"
#include "test_support.h"

namespace kol {
namespace {

using lodgeline_double::Answer;
using lodgeline_double::Call;
using testing::RunResult;

// Each RunLine builds a fresh interpreter over a shared context, so ctx_.pauses collects the
// pauses of every line a test runs.
class ClaimsCallTest : public ::testing::Test {
 protected:
  void SetUp() override { lodgeline_double::Reset(); }
  // Runs one line storing its result in R and returns R's value.
  std::string RunLine(const std::string& line, testing::TestContext* ctx = nullptr) {
    TKOLExecuteObject interpreter((ctx ? ctx : &ctx_)->context);
    interpreter.Reset();
    // A known session id lets tests check which session each call received and whether a line
    // changed it.
    interpreter.SessionId = 12345;
    last_ = testing::RunScript(interpreter, line + "\r\n");
    session_after_ = interpreter.SessionId;
    report_status_ = interpreter.ReportStatus;
    const std::string* stored = interpreter.variables().Find("R");
    // "<R not set>" marks a run that stored no result, so a comparison fails with a readable
    // value.
    return stored ? *stored : std::string("<R not set>");
  }
  // Records a failure unless exactly one call was made, yet still returns the first call or an
  // empty one so the test can go on.
  Call OnlyCall(const std::string& function) {
    const auto calls = lodgeline_double::CallsTo(function);
    EXPECT_EQ(calls.size(), 1u) << function;
    return calls.empty() ? Call{} : calls[0];
  }
  testing::TestContext ctx_;
  RunResult last_;
  int32_t session_after_ = 0;
  int32_t report_status_ = 0;
};

// line is the script line, function the call the double must see, inputs the arguments it must
// receive, and text the value expected in R.
struct SetterCase {
  const char* line;
  const char* function;
  std::vector<std::string> inputs;
  const char* text;
};

class SetterTest : public ClaimsCallTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(SetterTest, PassesTheSessionAndInputsAndAnswersItsText) {
  // Lines follow the order function, expected code, result variable, size, inputs:
  // setPathName,0,R,,outbox,/tmp/o expects 0, stores in R and passes outbox and /tmp/o.
  const SetterCase& c = GetParam();
  EXPECT_EQ(RunLine(c.line), c.text) << last_.text();
  const Call call = OnlyCall(c.function);
  EXPECT_EQ(call.inputs, c.inputs);
  // Every case but createCryptoStore is also checked for the fixture's session id.
  if (std::string(c.function) != "createCryptoStore") {
    EXPECT_EQ(call.session, 12345);
  }
}

// The texts are matched byte for byte against the engine's success messages; the quoted "Smith, J"
// stays one input because its comma sits inside a qualifier pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetterTest,
    ::testing::Values(
        SetterCase{"setPathName,0,R,,outbox,/tmp/o", "setPathName", {"outbox", "/tmp/o"}, "OK"},
        SetterCase{
            "createTransmission,0,R,,T1", "createTransmission", {"T1"}, "OK Transmission Created"},
        SetterCase{
            "cancelTransmission,0,R,,", "cancelTransmission", {}, "OK Transmission Cancelled"},
        SetterCase{"sendTransmission,0,R,,", "sendTransmission", {}, "OK Transmission sent"},
        SetterCase{"setTransmissionElement,0,R,,Kind,X",
                   "setTransmissionElement",
                   {"Kind", "X"},
                   "OK Set Transmission Element Kind to \"X\""},
        SetterCase{"addPCClaim,0,R,,c", "addPCClaim", {"c"}, "OK PC Claim Added."},
        SetterCase{"addDBClaim,0,R,,c", "addDBClaim", {"c"}, "OK DB Claim Added."},
        SetterCase{"includeDBClaim,0,R,,", "includeDBClaim", {}, "OK DB Claim included."},
        SetterCase{"createDBClaim,0,R,,", "createDBClaim", {}, "OK DB Claim created."},
        SetterCase{"cancelDBClaim,0,R,,", "cancelDBClaim", {}, "OK DB Claim cancelled."},
        SetterCase{"setDBClaimElement,0,R,,E,V",
                   "setDBClaimElement",
                   {"E", "V"},
                   "OK DBClaim Element E set to \"V\""},
        SetterCase{"createPCClaim,0,R,,PC", "createPCClaim", {"PC"}, "OK PC Claim Created."},
        SetterCase{"cancelPCClaim,0,R,,", "cancelPCClaim", {}, "OK PC Claim cancelled."},
        SetterCase{"submitPCClaim,0,R,,pw", "submitPCClaim", {"pw"}, "OK PC Claim Submitted"},
        SetterCase{"acceptPCClaim,0,R,,pw", "acceptPCClaim", {"pw"}, "OK PC Claim Accepted"},
        SetterCase{"clearClaim,0,R,,", "clearClaim", {}, "OK Claim cleared."},
        SetterCase{"setPCClaimCondition,0,R,,Cond",
                   "setPCClaimCondition",
                   {"Cond"},
                   "OK PCClaim Condition set to \"Cond\""},
        SetterCase{"setPCClaimElement,0,R,,Name,\"Smith, J\"",
                   "setPCClaimElement",
                   {"Name", "Smith, J"},
                   "OK PCClaim element Name set to \"Smith, J\""},
        SetterCase{"clearPCClaimElement,0,R,,Name",
                   "clearPCClaimElement",
                   {"Name"},
                   "OK PC Claim element Name cleared."},
        SetterCase{
            "createPCVoucher,0,R,,01", "createPCVoucher", {"01"}, "OK PC Voucher 01 Created."},
        SetterCase{
            "createDBVoucher,0,R,,02", "createDBVoucher", {"02"}, "OK DB Voucher 02 created."},
        SetterCase{"cancelVoucher,0,R,,03", "cancelVoucher", {"03"}, "OK Voucher 03 Cancelled."},
        SetterCase{"setVoucherCondition,0,R,,01,C",
                   "setVoucherCondition",
                   {"01", "C"},
                   "OK Voucher condition set to \"C\""},
        SetterCase{"setVoucherElement,0,R,,01,E,V",
                   "setVoucherElement",
                   {"01", "E", "V"},
                   "OK Voucher Element E set to \"V\""},
        SetterCase{"clearVoucherElement,0,R,,01,E",
                   "clearVoucherElement",
                   {"01", "E"},
                   "OK Voucher element cleared."},
        SetterCase{
            "createService,0,R,,01,S1", "createService", {"01", "S1"}, "OK Service created."},
        SetterCase{"cancelService,0,R,,S1", "cancelService", {"S1"}, "OK Serviced Cancelled."},
        SetterCase{"setServiceCondition,0,R,,S1,C",
                   "setServiceCondition",
                   {"S1", "C"},
                   "OK Service Condition set to \"C\""},
        SetterCase{"setServiceElement,0,R,,S1,E,V",
                   "setServiceElement",
                   {"S1", "E", "V"},
                   "OK Service Element E set to \"V\""},
        SetterCase{"clearServiceElement,0,R,,S1,E",
                   "clearServiceElement",
                   {"S1", "E"},
                   "OK Service Element E cleared."},
        SetterCase{
            "createReport,0,R,,Rep,Crit", "createReport", {"Rep", "Crit"}, "OK Report Created."},
        SetterCase{"cancelBusinessObject,0,R,,B",
                   "cancelBusinessObject",
                   {"B"},
                   "OK Business object cancelled."},
        SetterCase{"setBusinessObjectElement,0,R,,P,E,V",
                   "setBusinessObjectElement",
                   {"P", "E", "V"},
                   "OK Business Element P.E set to \"V\""},
        SetterCase{"setBusinessObjectCondition,0,R,,P,C",
                   "setBusinessObjectCondition",
                   {"P", "C"},
                   "OK Business Object P set to \"C\""},
        SetterCase{"resetBusinessObjectElement,0,R,,P,E",
                   "resetBusinessObjectElement",
                   {"P", "E"},
                   "OK Business Ojbect element P Reset."},
        SetterCase{"includeContent,0,R,,", "includeContent", {}, "OK Content included."},
        SetterCase{"addContent,0,R,,x", "addContent", {"x"}, "OK Content Added."},
        SetterCase{"acceptContent,0,R,,pw", "acceptContent", {"pw"}, "OK Content accepted."},
        SetterCase{"resetSession,0,R,,", "resetSession", {}, "OK Session Reset."},
        SetterCase{"setSessionElement,0,R,,E,V",
                   "setSessionElement",
                   {"E", "V"},
                   "OK Session Element E set to \"V\""},
        SetterCase{"isReportAvailable,0,R,,", "isReportAvailable", {}, "OK Report available."},
        SetterCase{"loadContent,0,R,,a,b,c", "loadContent", {"a", "b", "c"}, "OK Content Loaded."},
        SetterCase{"createCryptoStore,0,R,,1,2,3,4,5,6,7,8",
                   "createCryptoStore",
                   {"1", "2", "3", "4", "5", "6", "7", "8"},
                   "OK CryptoStore created."}));

struct OutputCase {
  const char* line;
  const char* function;
  int expected_size;  // the size passed with the buffer
};

class OutputTest : public ClaimsCallTest, public ::testing::WithParamInterface<OutputCase> {};

// The double answers "answer text" with code 0; that text must reach R while the call records the
// buffer size it was given.
TEST_P(OutputTest, ReturnsTheBufferTextAndPassesItsSize) {
  const OutputCase& c = GetParam();
  lodgeline_double::SetAnswer(c.function, Answer{0, "answer text", 0});
  EXPECT_EQ(RunLine(c.line), "answer text") << last_.text();
  EXPECT_EQ(OnlyCall(c.function).buffer_size, c.expected_size);
}

// The size comes from field 3 for getVersionId, getReportElement, createBusinessObject, getContent
// and getUniqueId, from the last argument for the others, and is 1024 for getSessionElement, which
// gives none.
INSTANTIATE_TEST_SUITE_P(
    Buffers, OutputTest,
    ::testing::Values(
        OutputCase{"getVersionId,0,R,300,#,5", "getVersionId", 300},  // field 4, not the int
        OutputCase{"getTransmissionElement,0,R,,E,#,4000", "getTransmissionElement", 4000},
        OutputCase{"getDBClaimElement,0,R,,E,#,50", "getDBClaimElement", 50},
        OutputCase{"getDBClaim,0,R,,#,60", "getDBClaim", 60},
        OutputCase{"getPCClaim,0,R,,#,70", "getPCClaim", 70},
        OutputCase{"getPCClaimElement,0,R,,E,#,80", "getPCClaimElement", 80},
        OutputCase{"getVoucherElement,0,R,,01,E,#,90", "getVoucherElement", 90},
        OutputCase{"getServiceElement,0,R,,S,E,#,100", "getServiceElement", 100},
        OutputCase{"getReportElement,0,R,2000,E,#", "getReportElement", 2000},
        OutputCase{"createBusinessObject,0,R,1500,T,P,ID", "createBusinessObject", 1500},
        OutputCase{"getBusinessObjectElement,0,R,,P,E,#,110", "getBusinessObjectElement", 110},
        OutputCase{"getBusinessObjectCondition,0,R,,P,C,120", "getBusinessObjectCondition", 120},
        OutputCase{"getContent,0,R,5000,#,1", "getContent", 5000},
        OutputCase{"getSessionElement,0,R,,E,#", "getSessionElement", 1024},
        OutputCase{"getPathName,0,R,,T,#,130", "getPathName", 130},
        OutputCase{"listBusinessObject,0,R,,P,E,|,#,140", "listBusinessObject", 140},
        OutputCase{"getUniqueId,0,R,77,#,1", "getUniqueId", 77},
        OutputCase{"unloadReport,0,R,,#,150", "unloadReport", 150},
        OutputCase{"unloadContent,0,R,,#,160", "unloadContent", 160},
        OutputCase{"getErrorText,0,R,,9202,#,170", "getErrorText", 170}));

TEST_F(ClaimsCallTest, LargeOutputsFitAnEnlargedBuffer) {
  const std::string big(3999, 'x');
  lodgeline_double::SetAnswer("getTransmissionElement", Answer{0, big, 0});
  // A 3999-character answer comes back whole through a 4000-byte buffer.
  EXPECT_EQ(RunLine("getTransmissionElement,0,R,,E,#,4000"), big);
  // A buffer too small answers 2034 through the error text.
  lodgeline_double::SetErrorText(2034, "Buffer too small");
  // R holds the failure as ERROR, the code, a colon and the error text.
  EXPECT_EQ(RunLine("getTransmissionElement,,R,,E,#,100"), "ERROR 2034:Buffer too small");
}

TEST_F(ClaimsCallTest, ConditionBufferCarriesTheNameIn) {
  lodgeline_double::SetAnswer("getBusinessObjectCondition", Answer{0, "active", 0});
  // R gets the returned condition while the double records both names as inputs.
  EXPECT_EQ(RunLine("getBusinessObjectCondition,0,R,,Patient,Status,2000"), "active");
  EXPECT_EQ(OnlyCall("getBusinessObjectCondition").inputs,
            (std::vector<std::string>{"Patient", "Status"}));
}

TEST_F(ClaimsCallTest, NumbersComeBackFromTheCall) {
  // lodgeCountJVMs and authoriseDBClaim store the number the call returns; authorisePCClaim stores
  // a fixed text instead of 900; authoriseContent stores 1235 though field 3 holds 64.
  lodgeline_double::SetAnswer("lodgeCountJVMs", Answer{0, "", 1});
  EXPECT_EQ(RunLine("lodgeCountJVMs,0,R,,0"), "1");
  lodgeline_double::SetAnswer("authoriseDBClaim", Answer{0, "", 812});
  EXPECT_EQ(RunLine("authoriseDBClaim,0,R,,pw,0"), "812");
  lodgeline_double::SetAnswer("authorisePCClaim", Answer{0, "", 900});
  EXPECT_EQ(RunLine("authorisePCClaim,0,R,,pw,0"), "OK PC CLaim Authorised");
  lodgeline_double::SetAnswer("authoriseContent", Answer{0, "", 1235});
  EXPECT_EQ(RunLine("authoriseContent,0,R,64,pw,0"), "1235");
  // getLodgelineCDLLVersion stores the version text the double reports.
  lodgeline_double::SetVersionText("6.0.4");
  EXPECT_EQ(RunLine("getLodgelineCDLLVersion,0,R,,"), "6.0.4");
}

TEST_F(ClaimsCallTest, SessionCreationRetriesSixTimesWithShortPauses) {
  lodgeline_double::SetAnswer("createSessionLodgeline", Answer{5003, "", 0});
  lodgeline_double::SetErrorText(5003, "Store folder not found");
  // Code 5003 on every attempt gives six calls with a pause between each pair, five in all, each
  // below 100.
  EXPECT_EQ(RunLine("createSessionLodgeline,,R,,/store,pw"), "ERROR 5003:Store folder not found");
  EXPECT_EQ(lodgeline_double::CallsTo("createSessionLodgeline").size(), 6u);
  ASSERT_EQ(ctx_.pauses.size(), 5u);
  for (int pause : ctx_.pauses) EXPECT_TRUE(pause >= 0 && pause < 100) << pause;
  EXPECT_EQ(session_after_, 12345) << "a failed creation leaves the session id";
}

TEST_F(ClaimsCallTest, SessionCreationStopsRetryingOnSuccess) {
  lodgeline_double::QueueAnswer("createSessionLodgeline", Answer{5003, "", 0});
  // Success on the second attempt stops the retries after one pause, and the returned number
  // becomes both R and the new session id.
  lodgeline_double::QueueAnswer("createSessionLodgeline", Answer{0, "", 10042});
  EXPECT_EQ(RunLine("createSessionLodgeline,0,R,,/store,pw"), "10042");
  EXPECT_EQ(session_after_, 10042);
  const auto calls = lodgeline_double::CallsTo("createSessionLodgeline");
  ASSERT_EQ(calls.size(), 2u);
  // The retry repeats the same inputs.
  EXPECT_EQ(calls[1].inputs, (std::vector<std::string>{"/store", "pw"}));
  EXPECT_EQ(ctx_.pauses.size(), 1u);
}

TEST_F(ClaimsCallTest, AuthoriseContentRetriesElevenTimes) {
  // Code 6001 on every attempt gives eleven calls and ten pauses, each below 1000.
  lodgeline_double::SetAnswer("authoriseContent", Answer{6001, "", 0});
  RunLine("authoriseContent,,R,,pw,0");
  EXPECT_EQ(lodgeline_double::CallsTo("authoriseContent").size(), 11u);
  ASSERT_EQ(ctx_.pauses.size(), 10u);
  for (int pause : ctx_.pauses) EXPECT_TRUE(pause >= 0 && pause < 1000) << pause;
}

TEST_F(ClaimsCallTest, WindowCallsOnceAndCallsLoadAndDestroy) {
  // With the window switches each call is made once, without retries or pauses.
  testing::TestContext window(EngineSwitches::Window(), false);
  lodgeline_double::SetAnswer("createSessionLodgeline", Answer{5003, "", 0});
  lodgeline_double::SetAnswer("authoriseContent", Answer{6001, "", 0});
  RunLine("createSessionLodgeline,,R,,/store,pw", &window);
  RunLine("authoriseContent,,R,,pw,0", &window);
  EXPECT_EQ(lodgeline_double::CallsTo("createSessionLodgeline").size(), 1u);
  EXPECT_EQ(lodgeline_double::CallsTo("authoriseContent").size(), 1u);
  EXPECT_TRUE(window.pauses.empty());

  // In the window loadLodgeline is called: codes 0 and 1008 both count as loaded, other codes give
  // the error text.
  EXPECT_EQ(RunLine("loadLodgeline,0,R,,", &window), "OK Lodgeline loaded.");
  lodgeline_double::SetAnswer("loadLodgeline", Answer{1008, "", 0});
  EXPECT_EQ(RunLine("loadLodgeline,0,R,,", &window), "OK Lodgeline loaded previously.");
  lodgeline_double::SetAnswer("loadLodgeline", Answer{1011, "", 0});
  lodgeline_double::SetErrorText(1011, "No runtime");
  EXPECT_EQ(RunLine("loadLodgeline,1011,R,,", &window), "ERROR 1011:No runtime");
  // destroySessionLodgeline passes the interpreter's session id and the number from its input.
  EXPECT_EQ(RunLine("destroySessionLodgeline,0,R,,7", &window), "OK");
  const Call destroy = OnlyCall("destroySessionLodgeline");
  EXPECT_EQ(destroy.session, 12345);
  EXPECT_EQ(destroy.number, 7);
  // unloadLodgeline is ignored in the window as in the runner and never reaches the double.
  EXPECT_EQ(RunLine("unloadLodgeline,0,R,,", &window), "Unload ignored.");
  EXPECT_TRUE(lodgeline_double::CallsTo("unloadLodgeline").empty());
}

TEST_F(ClaimsCallTest, RunnerIgnoresLoadUnloadAndDestroyLines) {
  // Without the window switches these lines store fixed texts and the double records no call at
  // all.
  EXPECT_EQ(RunLine("loadLodgeline,0,R,,"), "Load Ignored");
  EXPECT_EQ(RunLine("unloadLodgeline,0,R,,"), "Unload ignored.");
  EXPECT_EQ(RunLine("destroySessionLodgeline,0,R,,1"), "Destroy Ignored");
  EXPECT_TRUE(lodgeline_double::Calls().empty());
}

TEST_F(ClaimsCallTest, EmptyReportElementCountsAsSuccess) {
  // Code 9205 from getReportElement becomes --EMPTY-- and counts as success: the run completes
  // with expected code 0 and no error text is looked up.
  lodgeline_double::SetAnswer("getReportElement", Answer{9205, "", 0});
  EXPECT_EQ(RunLine("getReportElement,0,R,,Amount,#"), "--EMPTY--");
  EXPECT_TRUE(last_.completed);
  EXPECT_TRUE(lodgeline_double::CallsTo("getErrorText").empty());
}

TEST_F(ClaimsCallTest, SendContentCodes) {
  // Each line expects its own code, so every run completes; in the runner 2004 and 4001 count as
  // sent, while the window reports 4001 as an error.
  struct Case {
    int code;
    bool window;
    const char* line;
    const char* text;
  } cases[] = {
      {0, false, "sendContent,0,R,,T,pw", "OK Content Sent."},
      {2004, false, "sendContent,2004,R,,T,pw", "OK Content Sent."},
      {4001, false, "sendContent,4001,R,,T,pw", "OK Content Sent."},
      {3999, false, "sendContent,3999,R,,T,pw", "ERROR 3999:Refused"},
      {4001, true, "sendContent,4001,R,,T,pw", "ERROR 4001:Refused"},
  };
  testing::TestContext window(EngineSwitches::Window(), false);
  for (const Case& c : cases) {
    // Resetting per case clears the previous answer and error text.
    lodgeline_double::Reset();
    lodgeline_double::SetErrorText(c.code, "Refused");
    lodgeline_double::SetAnswer("sendContent", Answer{c.code, "", 0});
    EXPECT_EQ(RunLine(c.line, c.window ? &window : nullptr), c.text) << c.code;
    EXPECT_TRUE(last_.completed) << "the code is kept: " << c.line;
  }
  // 4001 is "sent" but still a failure code: a line expecting 0 fails with that text.
  lodgeline_double::SetAnswer("sendContent", Answer{4001, "", 0});
  // The comma operator runs the line first and then reads its full response text.
  const std::string out = (RunLine("sendContent,0,R,,T,pw"), last_.text());
  // The expected 0 did not match, so the response shows the actual code and then the sent text.
  EXPECT_NE(out.find("Actual result \"4001\"\r\nOK Content Sent."), std::string::npos) << out;
}

TEST_F(ClaimsCallTest, IsSignatureRequiredAnswers) {
  lodgeline_double::SetAnswer("isSignatureRequired", Answer{0, "", 0});
  // Neither answer carries the ERROR prefix: 0 gives "0: Signature Required", a failure code gives
  // the code, a colon and its error text.
  EXPECT_EQ(RunLine("isSignatureRequired,,R,,"), "0: Signature Required");
  lodgeline_double::SetAnswer("isSignatureRequired", Answer{9202, "", 0});
  lodgeline_double::SetErrorText(9202, "Signature not required");
  EXPECT_EQ(RunLine("isSignatureRequired,,R,,"), "9202:Signature not required");
}

TEST_F(ClaimsCallTest, ReportStatusFollowsTheReportSteps) {
  // The getNextReport calls set ReportStatus to their code; clearReport, resetReport and
  // unloadReport set it to -1 whatever they answer.
  struct Case {
    const char* function;
    int code;
    int status;
  } cases[] = {
      {"getNextReportClaim", 0, 0},
      {"getNextReportClaim", 9300, 9300},
      {"getNextReportService", 9301, 9301},
      {"getNextReportRow", 9302, 9302},
      {"getNextReport", 9303, 9303},
      {"clearReport", 0, -1},
      {"clearReport", 9304, -1},
      {"resetReport", 9305, -1},
  };
  for (const Case& c : cases) {
    lodgeline_double::SetAnswer(c.function, Answer{c.code, "", 0});
    RunLine(std::string(c.function) + ",,R,,");
    EXPECT_EQ(report_status_, c.status) << c.function << " " << c.code;
  }
  lodgeline_double::SetAnswer("unloadReport", Answer{9306, "", 0});
  RunLine("unloadReport,,R,,#,10");
  EXPECT_EQ(report_status_, -1);
}

TEST_F(ClaimsCallTest, ErrorTextsComeFromTheInterfaceThenTheLocalList) {
  // The local list takes lines of the form code=text.
  ctx_.context.error_codes.SetLines({"7001=Local text"});
  lodgeline_double::SetAnswer("createPCClaim", Answer{7001, "", 0});
  // The interface has a text.
  lodgeline_double::SetErrorText(7001, "Interface text");
  // A non-empty interface text wins over the local list.
  EXPECT_EQ(RunLine("createPCClaim,,R,,x"), "ERROR 7001:Interface text");
  // The interface answers with an empty text: the local list.
  lodgeline_double::SetErrorText(7001, "");
  // An empty interface text falls back to the local list, marked by its prefix.
  EXPECT_EQ(RunLine("createPCClaim,,R,,x"), "ERROR 7001: <LOCAL ERROR LIST> Local text");
  // Neither has one.
  lodgeline_double::SetAnswer("createPCClaim", Answer{7002, "", 0});
  lodgeline_double::SetAnswer("getErrorText", Answer{0, "", 0});
  // With 7002 in neither source, R gets the fixed no-description text instead of an ERROR line.
  EXPECT_EQ(RunLine("createPCClaim,,R,,x"), "no error description avilable.");
  // The text cannot be read.
  lodgeline_double::SetAnswer("getErrorText", Answer{5555, "", 0});
  // A failing getErrorText call leaves the word ERROR as the text.
  EXPECT_EQ(RunLine("createPCClaim,,R,,x"), "ERROR 7002:ERROR");
  const auto asked = lodgeline_double::CallsTo("getErrorText");
  ASSERT_FALSE(asked.empty());
  // The lookup passes the code as text, with the fixture's session and a 1024-byte buffer.
  EXPECT_EQ(asked.back().inputs, std::vector<std::string>{"7002"});
  EXPECT_EQ(asked.back().session, 12345);
  EXPECT_EQ(asked.back().buffer_size, 1024);
}

TEST(LodgelineApiTest, GetErrorTextContract) {
  lodgeline_double::Reset();
  // GetErrorText returns the call's code and, on 0, replaces the text with the double's answer,
  // asking through a 1024-byte buffer.
  TLodgelineAPI api(-5);
  std::string text = "unchanged";
  lodgeline_double::SetErrorText(9202, "Known");
  EXPECT_EQ(api.GetErrorText("9202", text), 0);
  EXPECT_EQ(text, "Known");
  EXPECT_EQ(lodgeline_double::CallsTo("getErrorText").back().buffer_size, 1024);
  // Too small: 2034 and the text as the caller passed it, although the buffer holds digits.
  TLodgelineAPI small(4);
  text = "unchanged";
  EXPECT_EQ(small.GetErrorText("9202", text), 2034);
  EXPECT_EQ(text, "unchanged");
  lodgeline_double::SetErrorText(9203, "");
  EXPECT_EQ(api.GetErrorText("9203", text), 0);
  // An empty interface text comes back empty with code 0, so the local-list fallback is not part
  // of this call.
  EXPECT_EQ(text, "");
}

TEST(CloseScriptSessionTest, ResetsAndDestroysOrForcesAnUnload) {
  const std::string dir = testing::ScratchFolder("close-session");
  ProgramLog log;
  log.Configure(true, dir + "log.txt");
  testing::TestContext ctx;
  TKOLExecuteObject interpreter(ctx.context);
  // With session 10001 and default answers two calls are made, the second destroySessionLodgeline
  // with number 1, and the log records the reset and the destruction.
  interpreter.SessionId = 10001;
  lodgeline_double::Reset();
  CloseScriptSession(interpreter, log);
  ASSERT_EQ(lodgeline_double::Calls().size(), 2u);
  EXPECT_EQ(lodgeline_double::Calls()[1].function, "destroySessionLodgeline");
  EXPECT_EQ(lodgeline_double::Calls()[1].number, 1);
  // A failing reset and destroy lead to a forced unload, logged with its success; once the unload
  // fails too, that failure is logged instead.
  lodgeline_double::SetAnswer("destroySessionLodgeline", Answer{1003, "", 0});
  lodgeline_double::SetAnswer("resetSession", Answer{1003, "", 0});
  CloseScriptSession(interpreter, log);
  lodgeline_double::SetAnswer("unloadLodgeline", Answer{1003, "", 0});
  CloseScriptSession(interpreter, log);
  // A negative session id closes nothing: no call is made and nothing more is logged.
  interpreter.SessionId = -1;
  lodgeline_double::Reset();
  CloseScriptSession(interpreter, log);
  EXPECT_TRUE(lodgeline_double::Calls().empty());
  const std::vector<std::string> messages = testing::LogMessages(dir + "log.txt");
  EXPECT_EQ(messages,
            (std::vector<std::string>{"OK Session Reset.", "Session Destroyed.",
                                      "ERROR Session failed to unload. Unloading Lodgeline.",
                                      "OK Forcibly unloaded Lodgeline.",
                                      "ERROR Session failed to unload. Unloading Lodgeline.",
                                      "ERROR Unabled to forcibly unload Lodgeline."}));
}

// Keys are process-wide: this test sets them for the rest of the program.
TEST_F(ClaimsCallTest, EncryptedPassPhrasesAreDecryptedBeforeTheCall) {
  // A document named PHRASEKEYS supplies the key lines and SETKEYS installs them; the whole script
  // runs through RunLine, which only adds the final CRLF.
  EXPECT_EQ(RunLine("BEGINDOC,,PHRASEKEYS\r\nZ3ab*\r\n12345\r\nENDDOC\r\nSETKEYS,0,R,,PHRASEKEYS"),
            "Key codes updated.");
  EXPECT_TRUE(last_.completed) << last_.text();
  // With these keys submitPCClaim and createSessionLodgeline must receive the decrypted texts, not
  // the $$$ forms.
  RunLine("submitPCClaim,0,R,,$$$010205541");
  EXPECT_EQ(OnlyCall("submitPCClaim").inputs[0], "ZZZ");
  lodgeline_double::Reset();
  RunLine("createSessionLodgeline,0,R,,/store,$$$0102031");
  EXPECT_EQ(lodgeline_double::CallsTo("createSessionLodgeline")[0].inputs[1], "b");
  // Faulty key numbers pass their -ERR text on as the pass phrase.
  lodgeline_double::Reset();
  // acceptContent passes its $$$ argument through undecrypted, while authorisePCClaim passes on
  // the -ERR text the faulty key numbers produce.
  RunLine("acceptContent,,R,,$$$0901");
  EXPECT_EQ(OnlyCall("acceptContent").inputs[0], "$$$0901") << "acceptContent is not decrypted";
  RunLine("authorisePCClaim,,R,,$$$0901,0");
  EXPECT_EQ(OnlyCall("authorisePCClaim").inputs[0], "-ERR Faulty key parameter 1");
  // A start position that is not hexadecimal: no call, 9999.
  lodgeline_double::Reset();
  // The expected code is 9999, so the refused decryption is the line's intended outcome.
  EXPECT_EQ(RunLine("authoriseDBClaim,9999,R,,$$$0102zz,0"), "Error decrypting PassPhrase");
  EXPECT_TRUE(lodgeline_double::CallsTo("authoriseDBClaim").empty());
  // ... except sendContent, which is still called and answers for itself.
  lodgeline_double::SetAnswer("sendContent", Answer{0, "", 0});
  // sendContent is called with the undecryptable argument as written and answers with its own
  // code.
  EXPECT_EQ(RunLine("sendContent,0,R,,T,$$$0102zz"), "OK Content Sent.");
  EXPECT_EQ(OnlyCall("sendContent").inputs[1], "$$$0102zz");
  // An empty key set: 9999 and every later decryption answers -ERR.
  EXPECT_EQ(RunLine("SETKEYS,9999,R,,"), "ERROR 9999: Key set is empty");
}

}  // namespace
}  // namespace kol
