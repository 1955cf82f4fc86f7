// What one script can make a runner do: report loops without a report step, INCLUDE work,
// PRINTF widths and buffer sizes; what its response shows of secrets; which scripts are key
// scripts; and the files the engine writes (short temporary names, no planted links, modes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kolengine/phrase_keys.h"
#include "kolengine/response_writer.h"
#include "lodgeline_double.h"
#include "test_support.h"

namespace kol {
namespace {

using lodgeline_double::Answer;
using testing::RunResult;

// Each test starts from a reset test double, and each Run builds a fresh, reset interpreter over
// the shared context.
class BoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { lodgeline_double::Reset(); }
  RunResult Run(const std::string& script) {
    TKOLExecuteObject interpreter(ctx_.context);
    interpreter.Reset();
    return testing::RunScript(interpreter, script);
  }
  testing::TestContext ctx_;
};

TEST_F(BoundsTest, ReportLoopWithoutAReportStepEndsWithAnErrorNamingTheLoop) {
  struct Case {
    const char* script;
    const char* message;  // empty: the run completes
  };
  // The first two loops hold no report call, so each ends after one pass with an error naming the
  // STARTREPORT line; the third calls getNextReportClaim, which answers 0 and then 9300, so it
  // makes two passes and the run completes.
  for (const Case& c : std::vector<Case>{
           {"SET,,A,,1\r\nSTARTREPORT\r\nPRINTF,,,,x,\r\nREPEATREPORT\r\n",
            "ERROR Line 4. Function \"REPEATREPORT\": the report loop of line 2 made no report "
            "step in its last pass; the run is ended.\r\n"},
           {"STARTREPORT\r\nREPEATREPORT\r\n",
            "ERROR Line 2. Function \"REPEATREPORT\": the report loop of line 1 made no report "
            "step in its last pass; the run is ended.\r\n"},
           // A step in every pass: runs until the report answers something else.
           {"STARTREPORT\r\ngetNextReportClaim,0;9300,,,\r\nREPEATREPORT\r\n", ""},
       }) {
    SCOPED_TRACE(c.script);
    // Resetting per case keeps queued answers and counted calls of the previous case out.
    lodgeline_double::Reset();
    lodgeline_double::QueueAnswer("getNextReportClaim", Answer{0, "", 0});
    lodgeline_double::QueueAnswer("getNextReportClaim", Answer{9300, "", 0});
    const RunResult r = Run(c.script);
    if (*c.message == '\0') {
      EXPECT_TRUE(r.completed) << r.text();
      EXPECT_EQ(lodgeline_double::CallsTo("getNextReportClaim").size(), 2u);
    } else {
      EXPECT_FALSE(r.completed);
      const std::string out = r.script_output();
      // Asserted first because substr would throw if the output were shorter than the message.
      ASSERT_GE(out.size(), std::string(c.message).size()) << out;
      EXPECT_EQ(out.substr(out.size() - std::string(c.message).size()), c.message);
    }
  }
}

TEST_F(BoundsTest, ReportStepInAnIncludedFileCounts) {
  const std::string dir = testing::ScratchFolder("bounds-include-step");
  testing::WriteFile(dir + "step.klf", "getNextReportRow,0;9300,,,\r\n");
  lodgeline_double::QueueAnswer("getNextReportRow", Answer{0, "", 0});
  lodgeline_double::QueueAnswer("getNextReportRow", Answer{9300, "", 0});
  // The only report step sits in the included file; it answers 0 then 9300, so the loop runs twice
  // and completes.
  const RunResult r = Run("STARTREPORT\r\nINCLUDE,0,,," + dir + "step.klf\r\nREPEATREPORT\r\n");
  EXPECT_TRUE(r.completed) << r.text();
  EXPECT_EQ(lodgeline_double::CallsTo("getNextReportRow").size(), 2u);
}

TEST_F(BoundsTest, IncludedRunsAreBoundedPerRun) {
  const std::string dir = testing::ScratchFolder("bounds-include");
  // Two includes of itself per file: 2^16 runs within the nesting bound before.
  const std::string self = dir + "self.klf";
  testing::WriteFile(self,
                     "resetSession,,,,\r\nINCLUDE,,,," + self + "\r\nINCLUDE,,,," + self + "\r\n");
  const RunResult r = Run("INCLUDE,,,," + self + "\r\n");
  // The run completes although includes past the bound are refused, and exactly kMaxIncludedRuns
  // included runs take place.
  EXPECT_TRUE(r.completed);
  // Each included run calls resetSession once.
  EXPECT_EQ(lodgeline_double::CallsTo("resetSession").size(),
            static_cast<size_t>(kMaxIncludedRuns));
  const std::string refused = "included runs already made in this run.";

  // The count starts again with every run.
  const std::string once = dir + "once.klf";
  testing::WriteFile(once, "PRINTF,,,,in,\r\n");
  std::string script;
  // Exactly kMaxIncludedRuns includes pass twice on one interpreter, so the count restarts with
  // each Execute; one more include fails, and the refusal text is written back into the line list.
  for (int i = 0; i < kMaxIncludedRuns; ++i) script += "INCLUDE,0,,," + once + "\r\n";
  TKOLExecuteObject interpreter(ctx_.context);
  for (int run = 0; run < 2; ++run) {
    LineList lines = SplitTextLines(script);
    EXPECT_TRUE(interpreter.Execute(lines)) << "run " << run;
  }
  LineList over = SplitTextLines(script + "INCLUDE,0,,," + once + "\r\n");
  EXPECT_FALSE(interpreter.Execute(over));
  EXPECT_NE(ListText(over).find(refused), std::string::npos);
}

// Each case asks for an oversized result: forty 1 MiB-wide fields in one PRINTF, or a size field
// of 2147483647. The line fails with actual result 9999 and the out-of-memory text.
TEST_F(BoundsTest, OversizedResultsFailTheLineAsOutOfMemory) {
  const std::string oom = "ERROR 0 Out of memory";
  struct Case {
    std::string line;
  };
  // One short PRINTF line re-reading argument 0 with a 1 MiB width, 40 times over.
  std::string wide = "PRINTF,0,,,\"";
  for (int i = 0; i < 40; ++i) wide += "%0:1048576s";
  wide += "\",\"x\"";
  for (const Case& c : std::vector<Case>{
           {wide},
           {"getPCClaim,0,,2147483647,#,2147483647"},
           {"getSessionElement,0,,2147483647,Name,#"},
           {"createBusinessObject,0,,2147483647,a,b,c"},
       }) {
    // Only the first 40 characters name the case, since the PRINTF line runs to over 400.
    SCOPED_TRACE(c.line.substr(0, 40));
    lodgeline_double::Reset();
    lodgeline_double::SetAnswer("getPCClaim", Answer{0, "claim", 0});
    const RunResult r = Run(c.line + "\r\n");
    EXPECT_FALSE(r.completed);
    EXPECT_NE(r.script_output().find("Actual result \"9999\"\r\n" + oom), std::string::npos)
        << r.script_output();
  }
  // Large but bounded requests still work.
  lodgeline_double::SetAnswer("getPCClaim", Answer{0, "claim", 0});
  // A 1,000,000-byte buffer and two 1000-wide fields stay within the bound, and the run completes.
  EXPECT_TRUE(Run("getPCClaim,0,,,#,1000000\r\nPRINTF,,,,\"%0:1000s%0:1000s\",x\r\n").completed);
}

// Masked are the PHRASEKEYS variable, a value in the $$$ form and the values of PHRASE and LATE,
// which the script passes as pass phrases, whether the SET comes before or after; OTHER is echoed.
// The tenth script line expects 5 from SET, so it fails and the error shows its function as SET
// ********.
TEST_F(BoundsTest, SetNeverEchoesKeysOrPassPhrases) {
  // The run fails at its end, so every line's text is in the response.
  const std::string script =
      "BEGINDOC,,PHRASEKEYS\r\nabcdef\r\nENDDOC\r\n"
      "SET,,PHRASEKEYS,,abcdefghij\r\n"
      "SET,,ENC,,$$$010101abc\r\n"
      "SET,,PHRASE,,plain-secret\r\n"
      "SET,,OTHER,,visible\r\n"
      "createSessionLodgeline,,,,store,PHRASE\r\n"
      "submitPCClaim,,,,PHRASE\r\n"
      "SET,5,LATE,,late-secret\r\n"
      "sendContent,,,,x,LATE\r\n";
  // Masking changes only what the response shows; the double still receives the stored value.
  const RunResult r = Run(script);
  const std::string text = r.text();
  for (const char* secret : {"abcdefghij", "$$$010101abc", "plain-secret", "late-secret"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
  EXPECT_NE(text.find("OK Script parameter PHRASE set to \"********\""), std::string::npos);
  EXPECT_NE(text.find("OK Script parameter OTHER set to \"visible\""), std::string::npos);
  EXPECT_NE(text.find("RUNTIME ERROR Line 10. Function \"SET ********\""), std::string::npos)
      << text;
  // The values themselves are stored as given.
  EXPECT_EQ(lodgeline_double::CallsTo("submitPCClaim").at(0).inputs.at(0), "plain-secret");
}

TEST_F(BoundsTest, InterruptEndsTheRunBeforeTheNextLine) {
  int asked = 0;
  // The callback is asked before each line: it lets two lines run and stops the third with its
  // reason.
  ctx_.context.interrupt = [&asked](std::string* reason) {
    if (++asked < 3) return false;
    *reason = "time is up";
    return true;
  };
  const RunResult r = Run("PRINTF,,,,one,\r\nPRINTF,,,,two,\r\nPRINTF,,,,three,\r\n");
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.printed_output(), "one\r\ntwo\r\n");
  // The stop is reported against the line that did not run, after the output of those that did.
  EXPECT_EQ(r.script_output(),
            "Script Secuirty OK\r\none\r\ntwo\r\nERROR Line 3. Run stopped: time is up\r\n");
}

TEST(KeyScriptMarkerTest, OnlyAnExecutableSetKeysLineMakesAKeyScript) {
  struct Case {
    const char* text;
    bool key_script;
  };
  // A key script needs a SETKEYS line with expected code 0 and exactly PHRASEKEYS as its argument,
  // outside comments, quoted text and document blocks; LF-only endings and trailing empty fields
  // are accepted, lower case, another name or an empty expected code are not.
  for (const Case& c : std::vector<Case>{
           {"BEGINDOC,,PHRASEKEYS\r\nabc\r\nENDDOC\r\nSETKEYS,0,,,PHRASEKEYS\r\n", true},
           {"SET,,PHRASEKEYS,,abc\nSETKEYS,0,,,PHRASEKEYS", true},
           {"SETKEYS,0,,,PHRASEKEYS,,\r\n", true},
           {"# SETKEYS,0,,,PHRASEKEYS\r\nsubmitPCClaim,0,,,x\r\n", false},
           {"PRINTF,,,,\"SETKEYS,0,,,PHRASEKEYS\",\r\n", false},
           {"BEGINDOC,,NOTE\r\nSETKEYS,0,,,PHRASEKEYS\r\nENDDOC\r\n", false},
           {"BEGINDOC,,NOTE\r\nx\r\nENDDOC\r\nSETKEYS,0,,,PHRASEKEYS\r\n", true},
           {"SETKEYS,0,,,PHRASEKEYSX\r\n", false},
           {"setkeys,0,,,PHRASEKEYS", false},
           {"SETKEYS,,,,PHRASEKEYS", false},
       }) {
    EXPECT_EQ(IsKeyScript(c.text), c.key_script) << c.text;
  }
}

TEST(EngineFilesTest, ResponsesUseShortTemporaryNamesAndNeverFollowPlantedLinks) {
  const std::string dir = testing::ScratchFolder("engine-files");
  // A legal name of 254 bytes: "<base>.klf" answered as "<base>.resp" (255 bytes).
  const std::string base(250, 'n');
  LineList lines{"OK", "long"};
  // The write must succeed although any suffix added to the 255-byte response name would pass the
  // usual 255-byte limit for a file name.
  ASSERT_TRUE(WriteResponse(lines, base + ".klf", dir, false));
  EXPECT_EQ(testing::ReadFile(dir + base + ".resp"), "OK\r\nlong\r\n");

  // Links planted under every name a writer might pick do not redirect the write.
  const std::string victim = dir + "victim";
  testing::WriteFile(victim, "keep");
  // Links sit under the response name, that name plus .tmp and a .kol- name, all pointing at
  // victim.
  for (const char* name : {"a.resp.tmp", ".kol-AAAAAA", "a.resp"}) {
    std::filesystem::create_symlink(victim, dir + name);
  }
  LineList second{"OK", "x"};
  ASSERT_TRUE(WriteResponse(second, "a.klf", dir, false));
  // The link at a.resp is replaced by a regular file rather than written through, and victim keeps
  // its text.
  EXPECT_EQ(testing::ReadFile(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "a.resp"));
  struct stat st;
  ASSERT_EQ(::stat((dir + "a.resp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSharedFileMode);
  // No .kol- temporary file may remain besides the planted link; EXPECT_NE against true is a
  // negated check.
  for (const std::string& name : testing::ListFolder(dir)) {
    EXPECT_NE(name.rfind(".kol-", 0) == 0 && name != ".kol-AAAAAA", true) << "left over " << name;
  }
}

TEST(EngineFilesTest, ProgramLogIsGroupReadableAndNeverWrittenThroughALink) {
  const std::string dir = testing::ScratchFolder("engine-log");
  ProgramLog log;
  // The first write creates the log with kSharedFileMode.
  log.Configure(true, dir + "run.log");
  log.Log("first");
  struct stat st;
  ASSERT_EQ(::stat((dir + "run.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSharedFileMode);

  testing::WriteFile(dir + "victim", "keep");
  std::filesystem::create_symlink(dir + "victim", dir + "linked.log");
  // Pointing the log at a link must not write through it: victim keeps its text.
  log.Configure(true, dir + "linked.log");
  log.Log("second");
  EXPECT_EQ(testing::ReadFile(dir + "victim"), "keep");
}

TEST(EngineFilesTest, DroppedScriptsAreReadOnlyAsRegularFilesWithinTheLimit) {
  const std::string dir = testing::ScratchFolder("engine-drop");
  // The script is 14 bytes, within a limit of 100 and over a limit of 5.
  testing::WriteFile(dir + "s.klf", "PRINTF,,,,x,\r\n");
  std::filesystem::create_symlink(dir + "s.klf", dir + "link.klf");
  ASSERT_EQ(::mkfifo((dir + "fifo.klf").c_str(), 0600), 0);
  std::string content;
  std::string error;
  EXPECT_EQ(ReadDroppedScript(dir + "s.klf", 100, &content, &error), DropReadResult::kRead);
  EXPECT_EQ(content, "PRINTF,,,,x,\r\n");
  EXPECT_EQ(ReadDroppedScript(dir + "s.klf", 5, &content, &error), DropReadResult::kTooLarge);
  EXPECT_NE(error.find("more than the limit of 5 bytes"), std::string::npos) << error;
  EXPECT_EQ(ReadDroppedScript(dir + "link.klf", 100, &content, &error), DropReadResult::kNotAFile);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // O_NONBLOCK lets the FIFO open without a writer, and fstat then rejects it as not a regular
  // file.
  EXPECT_EQ(ReadDroppedScript(dir + "fifo.klf", 100, &content, &error), DropReadResult::kNotAFile);
  // A missing file is a plain failure, not kNotAFile.
  EXPECT_EQ(ReadDroppedScript(dir + "none.klf", 100, &content, &error), DropReadResult::kFailed);
}

TEST(EngineFilesTest, EscapedNamesCannotForgeLogLines) {
  // Newline, carriage return, backslash and DEL become \x escapes, so a name cannot start a new
  // log line.
  EXPECT_EQ(EscapeControlChars("a\nb\r\\c\x7f.klf"), "a\\x0Ab\\x0D\\x5Cc\\x7F.klf");
  EXPECT_EQ(EscapeControlChars("plain name.klf"), "plain name.klf");
}

TEST(EngineFilesTest, WipeTextClearsTheBytes) {
  std::string secret = "pass phrase";
  // The pointer is taken before the wipe; clear() keeps the storage, so reading through it checks
  // that all 11 bytes were zeroed.
  const char* bytes = secret.data();
  WipeText(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(bytes, 11), std::string(11, '\0'));
}

}  // namespace
}  // namespace kol
