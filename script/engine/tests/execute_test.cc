// The interpreter: response layouts, stop messages, expected results, variables, IFTHEN,
// PRINTF, INCLUDE, report loops and documents, run against the test double of LodgelineC.
#include <gtest/gtest.h>

#include <thread>

#include "lodgeline_double.h"
#include "test_support.h"

namespace kol {
namespace {

using lodgeline_double::Answer;
using testing::RunResult;

// Resets the test double before each test, so answers, queued answers and recorded calls never
// carry over from an earlier test.
class ExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override { lodgeline_double::Reset(); }
  // Passing reset as false leaves the interpreter as constructed. The Reset test uses this to show
  // the behaviour with no clock variables and with names that ignore case.
  RunResult Run(const std::string& script, bool reset = true) {
    TKOLExecuteObject interpreter(ctx_.context);
    if (reset) interpreter.Reset();
    return testing::RunScript(interpreter, script);
  }
  testing::TestContext ctx_;
};

// An empty script fails and answers in the full five-line layout: the status, a printed-output
// header, the printed output, a script-output header and the script output.
TEST_F(ExecuteTest, EmptyScriptAnswersInTheFullLayout) {
  const RunResult r = Run("");
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.response, (LineList{"ERROR", "DEBUG----PRINTED OUTPUT----", "",
                                  "DEBUG----SCRIPT  OUTPUT----", "KOLScript was empty"}));
}

// On success without debug, the response is only the status and the printed output, with each
// PRINTF adding its own CRLF.
TEST_F(ExecuteTest, SuccessfulScriptAnswersOkAndPrintedOutputOnly) {
  const RunResult r = Run("SET,,A,,x\r\nPRINTF,,,,\"<%s>\",A\r\nPRINTF,,,,second,\r\n");
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.response, (LineList{"OK", "<x>\r\nsecond\r\n"}));
}

TEST_F(ExecuteTest, DebugSelectsTheFullLayoutEvenOnSuccess) {
  // DEBUG selects the full layout even when it is set on the last line. Index 2 then holds the
  // printed output and index 4 the script output. "true" and "T" turn it on, while "false" leaves
  // the two-line layout.
  const RunResult r = Run("PRINTF,,,,hi,\r\nSET,,DEBUG,,true\r\n");
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.response.size(), 5u);
  EXPECT_EQ(r.response[0], "OK");
  EXPECT_EQ(r.response[2], "hi\r\n");
  EXPECT_EQ(r.response[4],
            "Script Secuirty OK\r\nhi\r\nOK Script parameter DEBUG set to \"true\"\r\n"
            "Script Completed.\r\n");
  EXPECT_EQ(Run("SET,,DEBUG,,false\r\n").response.size(), 2u);
  EXPECT_EQ(Run("SET,,DEBUG,,T\r\n").response.size(), 5u);
}

TEST_F(ExecuteTest, ConsoleEchoPrintsThePrintedOutputInTheFullLayout) {
  // With console echo, the printed output goes to stdout followed by a newline, even though the
  // script fails on its second line.
  ctx_.context.switches.console_echo = true;
  ::testing::internal::CaptureStdout();
  Run("PRINTF,,,,echoed,\r\nnosuch\r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "echoed\r\n\n");
}

TEST_F(ExecuteTest, ProgressReportsEachLinesOutputAsItComes) {
  std::vector<std::string> pieces;
  bool closed = false;
  ctx_.context.output_progress = [&](std::string_view text) {
    pieces.emplace_back(text);
    if (pieces.size() == 3) closed = true;  // after the second line has run
  };
  ctx_.context.interrupt = [&](std::string* reason) {
    *reason = "window closed";
    return closed;
  };
  const RunResult r = Run("PRINTF,,,,one,\r\nPRINTF,,,,two,\r\nPRINTF,,,,three,\r\n");
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(pieces, (std::vector<std::string>{"Script Secuirty OK\r\n", "one\r\n", "two\r\n",
                                              "ERROR Line 3. Run stopped: window closed\r\n"}));
  EXPECT_EQ(r.script_output(),
            "Script Secuirty OK\r\none\r\ntwo\r\nERROR Line 3. Run stopped: window closed\r\n");
  EXPECT_EQ(r.printed_output(), "one\r\ntwo\r\n");
}

// One stop case: a script that must halt, and the text that the script output must end with.
struct StopCase {
  const char* script;
  const char* message;  // the end of the script output
};

class StopTest : public ExecuteTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopsWithItsMessageAndRunsNothingAfter) {
  // Appends a createPCClaim line to each case; the double recording no call to it shows that
  // nothing ran after the stop.
  const std::string script = std::string(GetParam().script) + "\r\ncreatePCClaim,,,,AFTER\r\n";
  const RunResult r = Run(script);
  EXPECT_FALSE(r.completed);
  ASSERT_EQ(r.response.size(), 5u);
  EXPECT_EQ(r.response[0], "ERROR");
  const std::string out = r.script_output();
  const std::string message = GetParam().message;
  ASSERT_GE(out.size(), message.size()) << out;
  EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
  EXPECT_TRUE(lodgeline_double::CallsTo("createPCClaim").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, StopTest,
    ::testing::Values(
        StopCase{"nosuch,,,,", "ERROR Line 1. Function \"nosuch\" is not recognised.\r\n"},
        StopCase{" SET,,A,,1", "ERROR Line 1. Function \" SET\" is not recognised.\r\n"},
        StopCase{"x#", "ERROR Line 1. Function \"x#\" is not recognised.\r\n"},
        StopCase{"createpcclaim,,,,x",
                 "ERROR Line 1. Function \"createpcclaim\" is not recognised.\r\n"},
        StopCase{
            "SET,,X,,\"a\"b\"",
            "ERROR Line 1. Function \"ERROR Unpaired Text Qualifiers\" is not recognised.\r\n"},
        StopCase{"\r\n   \r\n  # comment\r\n,,A,,1\r\nnosuch",
                 "ERROR Line 5. Function \"nosuch\" is not recognised.\r\n"},
        StopCase{"SET,,A,,1,2",
                 "ERROR Line 1. Function \"SET\" Too many parameters supplied.  Required 1, "
                 "supplied 2"},
        StopCase{"PRINTF,,,,a",
                 "ERROR Line 1. Function \"PRINTF\" Wrong Parameter count. Parameters required "
                 "2, supplied 1"},
        StopCase{"SET,,A,,1\r\nSET,,B,,2\r\ngetTransmissionElement,,,,a,b,abc",
                 "ERROR Line 3. Function \"getTransmissionElement\", Parameter 3 value \"abc\" "
                 "Wrong Data type:  should be Integer\r\n"},
        StopCase{"SET,,A,,\xFE",
                 "ERROR Line 1. Function \"SET\", Parameter 1 value \"\xFE\" "
                 "Wrong Data type:  should be String\r\n"},
        StopCase{"createSessionLodgeline,,,,/store,s\xFF"
                 "cret",
                 "ERROR Line 1. Function \"createSessionLodgeline\", Parameter 2 value "
                 "\"********\" Wrong Data type:  should be PChar\r\n"},
        StopCase{"BEGINDOC,,D\r\nnosuch\r\nenddoc\r\n ENDDOC\r\nENDDOCX",
                 "ERROR Line 5. Function \"ENDDOCX\" is not recognised.\r\n"}));

TEST_F(ExecuteTest, EmptySurplusFieldsAreDropped) {
  // Trailing empty fields do not count as parameters, so SET with one value and three empty fields
  // still takes one parameter.
  EXPECT_TRUE(Run("SET,,A,,1,,,\r\n").completed);
}

TEST_F(ExecuteTest, ExpectedResultsAcceptListedCodesOnly) {
  // The expected field lists the accepted codes separated by semicolons, and an empty field
  // accepts any code. Codes compare as whole values, so 920 does not accept 9205. A mismatch shows
  // the function with its inputs, the expected and actual codes, and the client's error text.
  lodgeline_double::SetErrorText(9205, "No such element");
  lodgeline_double::SetAnswer("createPCClaim", Answer{9205, "", 0});
  EXPECT_TRUE(Run("createPCClaim,0;9205,,,x\r\n").completed);
  EXPECT_TRUE(Run("createPCClaim,,,,x\r\nPRINTF,,,,after,\r\n").completed)
      << "an empty field accepts any code";
  const RunResult r = Run("createPCClaim,0,,,x\r\n");
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.script_output(),
            "Script Secuirty OK\r\nRUNTIME ERROR Line 1. Function \"createPCClaim x\" Expected "
            "result \"0\" Actual result \"9205\"\r\nERROR 9205:No such element\r\n");
  EXPECT_FALSE(Run("createPCClaim,920,,,x\r\n").completed) << "codes compare whole";
}

TEST_F(ExecuteTest, RuntimeErrorMasksPassPhrases) {
  // Pass-phrase parameters become eight asterisks in runtime errors. This covers the second
  // parameter of createSessionLodgeline and of sendContent, and the sixth and eighth of
  // createCryptoStore. The other parameters show as given.
  lodgeline_double::SetAnswer("createSessionLodgeline", Answer{5003, "", 0});
  lodgeline_double::SetAnswer("sendContent", Answer{3001, "", 0});
  lodgeline_double::SetAnswer("createCryptoStore", Answer{3001, "", 0});
  const std::string r1 = Run("createSessionLodgeline,0,,,/store,TopSecret\r\n").text();
  EXPECT_NE(r1.find("Function \"createSessionLodgeline /store ********\" Expected"),
            std::string::npos)
      << r1;
  const std::string r2 = Run("sendContent,0,,,PCI,TopSecret\r\n").text();
  EXPECT_NE(r2.find("\"sendContent PCI ********\""), std::string::npos) << r2;
  const std::string r3 = Run("createCryptoStore,0,,,a,b,c,d,e,TopSecret,g,TopSecret\r\n").text();
  EXPECT_NE(r3.find("\"createCryptoStore a b c d e ******** g ********\""), std::string::npos)
      << r3;
  for (const std::string& text : {r1, r2, r3}) EXPECT_EQ(text.find("TopSecret"), std::string::npos);
}

TEST_F(ExecuteTest, VariablesReceiveResultsAndEmptyResultsReadBackEmpty) {
  // An empty result is stored as "#", as the debug line shows, but reads back as empty. Quotes in
  // a result are kept in the variable and dropped when it is read. The double receives only the
  // input parameters, not the '#' placeholder or the buffer size of 100.
  lodgeline_double::SetAnswer("getPCClaimElement", Answer{0, "", 0});
  lodgeline_double::SetAnswer("getPathName", Answer{0, "\"/claims/out\"", 0});
  const RunResult r =
      Run("getPCClaimElement,0,EMPTY,,Name,#,100\r\n"
          "getPathName,0,PATH,,outbox,#,100\r\n"
          "PRINTF,,,,[%s][%s],\"EMPTY,PATH\"\r\n"
          "SET,,DEBUG,,t\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.printed_output(), "[][/claims/out]\r\n");
  EXPECT_NE(r.script_output().find("Script Variable EMPTY set to \"#\"\r\n"), std::string::npos);
  EXPECT_NE(r.script_output().find("Script Variable PATH set to \"\"/claims/out\"\"\r\n"),
            std::string::npos);
  const auto calls = lodgeline_double::CallsTo("getPCClaimElement");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].inputs, std::vector<std::string>{"Name"});
}

TEST_F(ExecuteTest, UnsetRemovesAVariable) {
  // The parameter is resolved like any other: '#' names the variable itself.
  const RunResult r = Run("SET,,A,,1\r\nUNSET,,,,#A\r\nPRINTF,,,,%s,A\r\nSET,,DEBUG,,T\r\n");
  // A name that is no longer a variable is printed as literal text, so the cleared A prints as
  // "A".
  EXPECT_EQ(r.printed_output(), "A\r\n");
  EXPECT_NE(r.script_output().find("OK Script variable A cleared.\r\n"), std::string::npos);
}

TEST_F(ExecuteTest, ResetDefinesClockVariablesAndCaseSensitiveNames) {
  const RunResult with_reset =
      Run("SET,,Name,,x\r\nPRINTF,,,,%s|%s|%s|%s,\"TODAY,HHMM,HHMMSS,NAME\"\r\n");
  const std::string out = with_reset.printed_output();
  // Checks the length 8+1+4+1+6+1+4+2: a TODAY of 8 characters, HHMM of 4 and HHMMSS of 6, then
  // the literal "NAME" and CRLF. "NAME" prints as itself because after Reset it differs from the
  // variable "Name".
  ASSERT_EQ(out.size(), 8u + 1 + 4 + 1 + 6 + 1 + 4 + 2) << out;
  EXPECT_EQ(out.substr(out.size() - 7), "|NAME\r\n") << "names are case-sensitive after Reset";
  // Without a reset (the service's key scripts): no clock variables, names ignore case.
  EXPECT_EQ(Run("SET,,Name,,x\r\nPRINTF,,,,%s|%s,\"TODAY,NAME\"\r\n", false).printed_output(),
            "TODAY|x\r\n");
}

// One IFTHEN case: the operands, the operator, the code IFTHEN answers, and the text it stores in
// its result variable.
struct IfCase {
  const char* left;
  const char* op;
  const char* right;
  int code;
  const char* text;
};

class IfThenTest : public ExecuteTest, public ::testing::WithParamInterface<IfCase> {};

TEST_P(IfThenTest, ComparesAndSkipsTheNextLineUnlessTrue) {
  const IfCase& c = GetParam();
  // Only a code of 0 lets the following PRINTF run. A second run then passes the case's code as
  // the expected result; that run completing shows IFTHEN answered that code.
  const std::string script = std::string("IFTHEN,,R,,\"") + c.left + "\",\"" + c.op + "\",\"" +
                             c.right + "\"\r\nPRINTF,,,,skipped?,\r\nPRINTF,,,,%s,R\r\n";
  const RunResult r = Run(script);
  ASSERT_TRUE(r.completed) << r.text();
  // R holds the text; reading it back drops the enclosing double quotes.
  std::string expected_text = c.text;
  // Strips quotes only when both ends are quoted, so texts such as "Not integer comparison" are
  // kept whole.
  if (expected_text.front() == '"' && expected_text.back() == '"') {
    expected_text = expected_text.substr(1, expected_text.size() - 2);
  }
  expected_text += "\r\n";
  EXPECT_EQ(r.printed_output(), (c.code == 0 ? "skipped?\r\n" : "") + expected_text);
  TKOLExecuteObject interpreter(ctx_.context);
  interpreter.Reset();
  const RunResult with_code =
      testing::RunScript(interpreter, std::string("IFTHEN,") + std::to_string(c.code) + ",,,\"" +
                                          c.left + "\",\"" + c.op + "\",\"" + c.right + "\"\r\n");
  EXPECT_TRUE(with_code.completed) << "code " << c.code << ": " << with_code.text();
}

// "=" and "<>" ignore case, and "in" and "not in" test for a substring ignoring case. "<" and ">"
// answer 2 for non-integer operands, while ">=" and "<=" answer 1, as does an empty operand. "$10"
// is accepted as an integer. An unknown operator answers 3 and names itself in the text.
INSTANTIATE_TEST_SUITE_P(
    Operators, IfThenTest,
    ::testing::Values(
        IfCase{"Abc", "=", "aBC", 0, "\"Abc\" = \"aBC\""},
        IfCase{"Abc", "=", "x", 1, "\"Abc\" <> \"x\""}, IfCase{"a", "<>", "b", 0, "\"a\" <> \"b\""},
        IfCase{"a", "<>", "A", 1, "\"a\" = \"A\""},
        IfCase{"ell", "in", "HELLO", 0, "\"ell\" in \"HELLO\""},
        IfCase{"xyz", "IN", "hello", 1, "\"xyz\" not in \"hello\""},
        IfCase{"xyz", "Not In", "hello", 0, "\"xyz\" not in \"hello\""},
        IfCase{"ELL", "not in", "hello", 1, "\"ELL\" in \"hello\""},
        IfCase{"10", ">", "9", 0, "\"10\" > \"9\""}, IfCase{"9", ">", "10", 1, "\"9\" <= \"10\""},
        IfCase{"5", ">", "x", 2, "Not integer comparison"},
        IfCase{"-1", "<", "$10", 0, "\"-1\" < \"$10\""}, IfCase{"3", "<", "3", 1, "\"3\" >= \"3\""},
        IfCase{"x", "<", "3", 2, "Not integer comparison"},
        IfCase{"3", ">=", "3", 0, "\"3\" >= \"3\""}, IfCase{"2", ">=", "3", 1, "\"2\" < \"3\""},
        IfCase{"5", ">=", "x", 1, "Not integer comparison"},
        IfCase{"3", "<=", "3", 0, "\"3\" <= \"3\""}, IfCase{"4", "<=", "3", 1, "\"4\" > \"3\""},
        IfCase{"", "<=", "3", 1, "Not integer comparison"},
        IfCase{"a", "==", "a", 3, "Unknown comparitor =="},
        IfCase{"a", "=<", "a", 3, "Unknown comparitor =<"}));

TEST_F(ExecuteTest, WindowIfThenDoesNotKnowNotIn) {
  // Built with the Window switches, IFTHEN answers 3 for "not in". The following SKIPPED line is
  // not run, so the run completes with only R's text printed.
  testing::TestContext window(EngineSwitches::Window(), false);
  TKOLExecuteObject interpreter(window.context);
  interpreter.Reset();
  const RunResult r =
      testing::RunScript(interpreter, "IFTHEN,3,R,,a,not in,b\r\nSKIPPED\r\nPRINTF,,,,%s,R\r\n");
  EXPECT_EQ(r.text(), "OK\r\nUnknown comparitor not in\r\n\r\n");
}

TEST_F(ExecuteTest, SkippedLastLineIsNotRun) {
  // An IFTHEN that is false on the second-to-last line skips the last line, so the double records
  // no createPCClaim call.
  const RunResult r = Run("IFTHEN,,,,1,=,2\r\ncreatePCClaim,,,,NEVER\r\n");
  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(lodgeline_double::CallsTo("createPCClaim").empty());
}

TEST_F(ExecuteTest, PrintfFormats) {
  // Each case pairs a PRINTF line with the printed text it must produce.
  struct Case {
    const char* line;
    const char* printed;
  } cases[] = {
      {"PRINTF,,,,\"%s-%s\",\"a,b,c\"", "a-bc"},
      // an index moves on the arguments that follow; the appended %s continue from there
      {"PRINTF,,,,\"%1:s %0:s\",\"a,b\"", "b ab"},
      {"PRINTF,,,,\"[%4s][%-4s][%.2s]\",\"a,b,xyz\"", "[   a][b   ][xy]"},
      {"PRINTF,,,,100%%,", "100%"},
      {"PRINTF,,,,,\"1,2,3,4,5,6,7,8,9,10\"", "123456789"},
      {"PRINTF,,,,#,", ""},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(std::string(c.line) + "\r\n");
    EXPECT_EQ(r.printed_output(), std::string(c.printed) + "\r\n") << c.line << "\n" << r.text();
  }
}

TEST_F(ExecuteTest, PrintfRejectsNonTextConversions) {
  // Non-%s conversions are not formatted. Because 9999 is expected, the error text, shown with the
  // padded format, becomes the printed output and the run goes on.
  const RunResult r = Run("PRINTF,9999,,,\"%d\",1\r\nSET,,DEBUG,,T\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_NE(r.script_output().find("ERROR 9999: Unsupported Format string \"%d%s%s%s%s%s%s%s%s\""),
            std::string::npos)
      << r.text();
  EXPECT_EQ(r.printed_output(), "ERROR 9999: Unsupported Format string \"%d%s%s%s%s%s%s%s%s\"\r\n");
}

TEST_F(ExecuteTest, IncludeRunsAnotherFileWithTheSameState) {
  // The included file shares variables both ways, so OUTER is visible to it and FROMINC is visible
  // afterwards. Its own output lands in RES, one line per response line, each prefixed with the
  // file tag. A failing include leaves "Terminated." in RES, and a missing file leaves a
  // cannot-open error.
  const std::string dir = testing::ScratchFolder("include");
  testing::WriteFile(dir + "inc.klf", "SET,,FROMINC,,yes\r\nPRINTF,,,,in:%s,OUTER\r\n");
  testing::WriteFile(dir + "bad.klf", "nosuch\r\n");
  const RunResult r = Run("SET,,OUTER,,o\r\nINCLUDE,0,RES,," + dir + "inc.klf\r\n" +
                          "PRINTF,,,,%s,FROMINC\r\nPRINTF,,,,%s,RES\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  const std::string tag = "[" + dir + "inc.klf]";
  EXPECT_EQ(r.printed_output(),
            "yes\r\n" + tag + "OK\r\n" + tag + "in:o\r\n" + tag + "\r\n" + tag + "Completed.\r\n");

  const RunResult failed = Run("INCLUDE,9999,RES,," + dir + "bad.klf\r\nPRINTF,,,,%s,RES\r\n");
  ASSERT_TRUE(failed.completed) << failed.text();
  EXPECT_NE(failed.printed_output().find("Terminated."), std::string::npos);

  const RunResult missing = Run("INCLUDE,9999,RES,,/no/such/file.klf\r\nPRINTF,,,,%s,RES\r\n");
  ASSERT_TRUE(missing.completed) << missing.text();
  EXPECT_EQ(missing.printed_output().rfind("ERROR 0 Cannot open file \"", 0), 0u)
      << missing.printed_output();
}

TEST_F(ExecuteTest, IncludeReadsRegularFilesOnly) {
  // A device path is refused as not a regular file, and the text lands in RES because 9999 is
  // expected.
  const RunResult r = Run("INCLUDE,9999,RES,,/dev/zero\r\nPRINTF,,,,%s,RES\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.printed_output(), "ERROR 0 Cannot open file \"/dev/zero\". Not a regular file\r\n");
}

TEST_F(ExecuteTest, IncludeFallsBackToTheProgramFolder) {
  // The relative name is found in program_folder; the scratch folder is set there after the file
  // is written.
  const std::string dir = testing::ScratchFolder("program");
  testing::WriteFile(dir + "lib.klf", "PRINTF,,,,from program folder,\r\n");
  ctx_.context.program_folder = dir;
  const RunResult r = Run("INCLUDE,0,,,lib.klf\r\n");
  EXPECT_TRUE(r.completed) << r.text();
}

TEST_F(ExecuteTest, SelfIncludeStopsAtTheDepthLimit) {
  // The self-including file stops at a nesting depth of 16 with its message. The outer run still
  // completes because its INCLUDE line accepts any code.
  const std::string dir = testing::ScratchFolder("selfinclude");
  testing::WriteFile(dir + "self.klf", "INCLUDE,0,,," + dir + "self.klf\r\n");
  const RunResult r = Run("INCLUDE,,,," + dir + "self.klf\r\nSET,,DEBUG,,T\r\n");
  EXPECT_TRUE(r.completed);
  EXPECT_NE(r.text().find("nested deeper than 16 files."), std::string::npos);
}

TEST_F(ExecuteTest, ReportLoopRepeatsWhileTheReportStepAnswersZero) {
  // Queued answers are used in order, two zeros and then 9300, while SetAnswer serves every
  // getReportElement call. The body therefore runs three times. The loop ends on the non-zero
  // 9300, which the step's expected field accepts.
  lodgeline_double::QueueAnswer("getNextReportClaim", Answer{0, "", 0});
  lodgeline_double::QueueAnswer("getNextReportClaim", Answer{0, "", 0});
  lodgeline_double::QueueAnswer("getNextReportClaim", Answer{9300, "", 0});
  lodgeline_double::SetAnswer("getReportElement", Answer{0, "row", 0});
  const RunResult r =
      Run("createReport,0,,,Payments,all\r\n"
          "STARTREPORT\r\n"
          "getNextReportClaim,0;9300,,,\r\n"
          "getReportElement,0,V,,Amount,#\r\n"
          "REPEATREPORT\r\n"
          "PRINTF,,,,done,\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(lodgeline_double::CallsTo("getNextReportClaim").size(), 3u);
  EXPECT_EQ(lodgeline_double::CallsTo("getReportElement").size(), 3u);
  EXPECT_EQ(r.printed_output(), "done\r\n");
}

TEST_F(ExecuteTest, RepeatReportWithoutStartIsIgnored) {
  // The ignore message is written with no line break before the next output, and the run
  // continues.
  const RunResult r = Run("REPEATREPORT\r\nSET,,DEBUG,,T\r\n");
  ASSERT_TRUE(r.completed);
  EXPECT_NE(r.script_output().find("REPEATREPORT\r\nRepeatReport ignored.OK Script parameter"),
            std::string::npos)
      << r.script_output();
}

TEST_F(ExecuteTest, DocumentsAreCapturedAndPassedWhole) {
  // Lines between BEGINDOC and ENDDOC are kept verbatim, including delimiters and unknown names,
  // and joined by CRLF with none at the end. addContent receives the document text in place of the
  // variable name. A BEGINDOC left open at the end does not fail the run.
  const RunResult r =
      Run("BEGINDOC,,BODY\r\n"
          "line one,with delimiter\r\n"
          "nosuch\r\n"
          "enddoc\r\n"
          "ENDDOC,,CLOSED\r\n"
          "addContent,0,,,BODY\r\n"
          "PRINTF,,,,%s %s,\"BODY,CLOSED\"\r\n"
          "BEGINDOC\r\n"
          "never closed\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  const auto calls = lodgeline_double::CallsTo("addContent");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].inputs[0], "line one,with delimiter\r\nnosuch\r\nenddoc");
  // CLOSED holds DOC[0] as well, so it resolves to the document too.
  const std::string doc = "line one,with delimiter\r\nnosuch\r\nenddoc";
  EXPECT_EQ(r.printed_output(), doc + " " + doc + "\r\n");
}

TEST_F(ExecuteTest, EndDocWithoutBeginAnswersMinusOne) {
  // With no open document, ENDDOC stores "DOC[-1]", which has no document behind it and so reads
  // back as that text.
  const RunResult r = Run("ENDDOC,,X\r\nPRINTF,,,,%s,X\r\n");
  EXPECT_EQ(r.printed_output(), "DOC[-1]\r\n");
}

TEST_F(ExecuteTest, CustomObjectCallsRepeatThePreviousResult) {
  // createCustomObject makes no call to the double. It repeats the previous line's code and error
  // text, so its expected 9202 passes and V holds that error.
  lodgeline_double::SetErrorText(9202, "Unknown element");
  lodgeline_double::SetAnswer("setPCClaimElement", Answer{9202, "", 0});
  const RunResult r =
      Run("setPCClaimElement,9202,,,a,b\r\ncreateCustomObject,9202,V,,x\r\nPRINTF,,,,%s,V\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.printed_output(), "ERROR 9202:Unknown element\r\n");
}

TEST_F(ExecuteTest, UnimplementedBuiltinsAnswer9999) {
  // Unimplemented builtins answer 9999 with a text naming the function in upper case, and the
  // expected code lets the run go on.
  const RunResult r =
      Run("anysign,9999,V,,1,store,subject,0\r\nREPEAT,9999,W,,\r\nPRINTF,,,,%s|%s,\"V,W\"\r\n");
  ASSERT_TRUE(r.completed) << r.text();
  EXPECT_EQ(r.printed_output(),
            "ERROR 9999: Function \"ANYSIGN\" Not implemented.|ERROR 9999: Function \"REPEAT\" "
            "Not implemented.\r\n");
}

TEST_F(ExecuteTest, InterpretersInParallelThreadsShareKeysIncludesAndLog) {
  // Four threads each do 25 runs on one shared context, sharing its keys, include file and log,
  // while each thread writes only its own slot of good. A run counts only if it prints its own WHO
  // value, since the included file's output goes to the include result. The double must see the
  // same first input in all 100 submitPCClaim calls.
  const std::string dir = testing::ScratchFolder("parallel");
  testing::WriteFile(dir + "inc.klf", "PRINTF,,,,included %s,WHO\r\n");
  ctx_.log.Configure(true, dir + "log.txt");
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        TKOLExecuteObject interpreter(ctx_.context);
        interpreter.Reset();
        const RunResult r = testing::RunScript(
            interpreter,
            "BEGINDOC,,PHRASEKEYS\r\nZ3ab*\r\n12345\r\nENDDOC\r\n"
            "SETKEYS,0,,,PHRASEKEYS\r\nSET,,WHO,,t" +
                std::to_string(t) + "\r\nsubmitPCClaim,0,,,$$$010205541\r\nINCLUDE,0,,," + dir +
                "inc.klf\r\nPRINTF,,,,%s,WHO\r\n");
        if (r.completed && r.printed_output() == "t" + std::to_string(t) + "\r\n") ++good[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, (std::vector<int>{25, 25, 25, 25}));
  const auto calls = lodgeline_double::CallsTo("submitPCClaim");
  ASSERT_EQ(calls.size(), 100u);
  for (const auto& call : calls) EXPECT_EQ(call.inputs[0], "ZZZ");
  EXPECT_FALSE(testing::LogMessages(dir + "log.txt").empty());
}

TEST_F(ExecuteTest, LineLimitStopsAnEndlessReportLoop) {
  // The limit also counts lines repeated by the loop, so a three-line loop that never ends reaches
  // 50 and fails the run.
  ctx_.context.switches.line_limit = 50;
  // A report step that never ends the report: every pass steps, so only the limit ends it.
  lodgeline_double::SetAnswer("getNextReportRow", Answer{0, "", 0});
  const RunResult r = Run("STARTREPORT\r\ngetNextReportRow,,,,\r\nREPEATREPORT\r\n");
  EXPECT_FALSE(r.completed);
  EXPECT_NE(r.script_output().find("ERROR Line limit of 50 reached."), std::string::npos);
}

}  // namespace
}  // namespace kol
