// The console runner as a program: every command-line case and message, response files and
// control markers, the cc.dat prefix, and claims scripts through the real claims interface,
// the Java runtime and the simulated claims client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "installation.h"
#include "runner_command_line.h"

namespace vor::script {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Exists;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProcessResult;
using testing::ReadFile;
using testing::SplitLines;
using testing::TestInstallation;
using testing::WriteFile;

// A one-line script that prints through a format with one argument. Most cases below run it and
// compare the stored response byte for byte with kHelloResponse.
constexpr const char* kHelloScript = "PRINTF,,,,\"hello %s\",\"world\"\r\n";
// Its response: "OK", then the printed output, which ends in its own line break.
constexpr const char* kHelloResponse = "OK\r\nhello world\r\n\r\n";

// Each test gets its own installation labelled "runner". Scripts are written under its in/ folder,
// and RunRunner hands back the runner's exit code and standard output.
class RunnerEndToEndTest : public ::testing::Test {
 protected:
  RunnerEndToEndTest() : inst_("runner") {}

  // Drops a script into <root>in/ and returns its path.
  std::string Script(const std::string& name, const std::string& text = kHelloScript) const {
    // root() is joined without a separator, so it must end in '/'.
    std::string path = inst_.root() + "in/" + name;
    WriteFile(path, text);
    return path;
  }
  // Dropping each line's CR lets the runner's CRLF output compare against plain strings.
  std::vector<std::string> Lines(const ProcessResult& result) const {
    return SplitLines(result.out);
  }

  TestInstallation inst_;
};

TEST_F(RunnerEndToEndTest, MissingScriptArgumentPrintsTheUsage) {
  ProcessResult result = inst_.RunRunner({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(Lines(result), ElementsAreArray(RunnerUsageLines()));
  EXPECT_EQ(Lines(result)[3], "  wrnkolrun.exe <SCRIPTNAME> [<OUTPUTPATH>] [/c] [/k]");
  EXPECT_EQ(Lines(result)[7], "  /c         - Control file switch.");
}

// The runner quotes the missing folder with a '/' added ("missing" becomes "missing/"), under
// error number 1.
TEST_F(RunnerEndToEndTest, MissingOutputFolderEndsTheRun) {
  std::string script = Script("s.klf");
  ProcessResult result = inst_.RunRunner({script, inst_.root() + "missing"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(Lines(result), ElementsAre("ERROR", "1: Output directory '" + inst_.root() +
                                                      "missing/' does not exist."));
  EXPECT_TRUE(Exists(script)) << "nothing ran, nothing is deleted";
}

// Even with /c, a script that is not found writes nothing: no response and no control marker in
// the response folder.
TEST_F(RunnerEndToEndTest, MissingScriptEndsTheRun) {
  std::string script = inst_.root() + "in/none.klf";
  ProcessResult result = inst_.RunRunner({script, "/c"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(Lines(result), ElementsAre("ERROR", "2:File " + script + " not found."));
  EXPECT_THAT(testing::ListNames(inst_.ResponseDir()), ::testing::IsEmpty());
}

// /proc/self/mem opens but fails on reading, so the run gets past the version check line. Only the
// prefix of error 3 is compared, because the text after '-' is a system message.
TEST_F(RunnerEndToEndTest, UnreadableScriptEndsTheRun) {
  // A regular file whose reading fails even for root.
  ProcessResult result = inst_.RunRunner({"/proc/self/mem"});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines = Lines(result);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_THAT(lines[0], HasSubstr("Checking java version: "));
  EXPECT_EQ(lines[lines.size() - 2], "ERROR");
  EXPECT_THAT(lines.back(), ::testing::StartsWith("3:Could not load file '/proc/self/mem'-"));
  EXPECT_THAT(testing::ListNames(inst_.ResponseDir()), ::testing::IsEmpty());
}

// A plain file named "control" blocks the marker folder. The response is still stored, so it is
// written before the marker, and error 3 names the marker path.
TEST_F(RunnerEndToEndTest, UnwritableOutputMarkerIsReported) {
  const std::string out = inst_.root() + "out/";
  WriteFile(out + "control", "a file where the marker folder belongs");
  std::string script = Script("s.klf");
  ProcessResult result = inst_.RunRunner({script, out, "/c"});
  EXPECT_EQ(ReadFile(out + "s.resp"), kHelloResponse);
  std::vector<std::string> lines = Lines(result);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "ERROR");
  EXPECT_THAT(lines.back(),
              ::testing::StartsWith("3:Could not load file '" + out + "control/s.resp'-"));
}

// With no switches the response goes to ResponseDir(), the script is deleted and no control folder
// is created.
TEST_F(RunnerEndToEndTest, RunsPrintsStoresAndDeletes) {
  std::string script = Script("s.klf");
  ProcessResult result = inst_.RunRunner({script});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines = Lines(result);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("Checking java version: "));
  EXPECT_THAT(lines, Contains("OK"));
  EXPECT_THAT(lines, Contains("hello world"));
  EXPECT_FALSE(Exists(script));
  EXPECT_EQ(ReadFile(inst_.ResponseDir() + "s.resp"), kHelloResponse);
  EXPECT_FALSE(Exists(inst_.ResponseDir() + "control"));
}

// Where the response and its marker go, and whether the script is kept, per command line.
TEST_F(RunnerEndToEndTest, SwitchesAndOutputFolder) {
  struct Case {
    std::string label;
    std::vector<std::string> switches;  // after the script; "OUT" stands for the out folder
    bool kept;
    std::string response_folder;  // "RESP" or "OUT"
    std::string marker;           // "" none, else the marker's expected content
  };
  const std::vector<Case> cases = {
      {"keep", {"/k"}, true, "RESP", ""},
      {"output and keep", {"OUT", "/K"}, true, "OUT", ""},
      {"output only", {"OUT"}, false, "OUT", ""},
      {"control", {"/c"}, false, "RESP", ""},
      {"control upper case with keep", {"/k", "/C"}, true, "RESP", ""},
      {"output and control", {"OUT", "/c"}, false, "OUT", ".\r\n"},
  };
  // A fresh installation per case keeps one case's response, marker or kept script from being seen
  // by the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestInstallation inst("runner-switches");
    std::string out = inst.root() + "out";
    std::filesystem::create_directories(out);
    std::string script = inst.root() + "in/s.klf";
    WriteFile(script, kHelloScript);
    std::vector<std::string> arguments = {script};
    // The out folder is passed without a trailing '/'.
    for (const std::string& s : c.switches) arguments.push_back(s == "OUT" ? out : s);
    ProcessResult result = inst.RunRunner(arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Exists(script), c.kept);
    // out lacks the trailing '/', so one is added; ResponseDir() is used as it is.
    std::string folder = c.response_folder == "OUT" ? out + "/" : inst.ResponseDir();
    EXPECT_EQ(ReadFile(folder + "s.resp"), kHelloResponse);
    // Both spellings are checked, because the table uses either one.
    bool control = std::find(c.switches.begin(), c.switches.end(), "/c") != c.switches.end() ||
                   std::find(c.switches.begin(), c.switches.end(), "/C") != c.switches.end();
    if (control) {
      // The shared writer leaves an empty marker; the runner's own output-folder marker holds
      // a single ".".
      EXPECT_EQ(ReadFile(folder + "control/s.resp"), c.marker);
    } else {
      EXPECT_FALSE(Exists(folder + "control/s.resp"));
    }
  }
}

// Only the marker named after the script is removed from in/control/. The response marker in the
// response folder is empty, as the shared writer leaves it.
TEST_F(RunnerEndToEndTest, ControlSwitchDeletesTheAnnouncingMarker) {
  std::string script = Script("s.klf");
  std::string marker = inst_.root() + "in/control/s.klf";
  WriteFile(marker, "");
  WriteFile(inst_.root() + "in/control/other.klf", "");
  ProcessResult result = inst_.RunRunner({script, "/c"});
  EXPECT_FALSE(Exists(marker));
  EXPECT_TRUE(Exists(inst_.root() + "in/control/other.klf"));
  EXPECT_EQ(ReadFile(inst_.ResponseDir() + "control/s.resp"), "");
}

// The second argument to RunRunner is the working folder, so the bare name "s.klf" resolves there,
// and its control/ marker is found beside it.
TEST_F(RunnerEndToEndTest, ScriptInTheWorkingFolderByBareName) {
  WriteFile(inst_.root() + "s.klf", kHelloScript);
  WriteFile(inst_.root() + "control/s.klf", "");
  ProcessResult result = inst_.RunRunner({"s.klf", "/c"}, inst_.root());
  EXPECT_FALSE(Exists(inst_.root() + "s.klf"));
  EXPECT_FALSE(Exists(inst_.root() + "control/s.klf"));
  EXPECT_EQ(ReadFile(inst_.ResponseDir() + "s.resp"), kHelloResponse);
}

TEST_F(RunnerEndToEndTest, KeyScriptCopyShiftsLineNumbers) {
  WriteFile(inst_.ProgramFolder() + "cc.dat",
            "# keys\r\n# one\r\n# two\r\nSET,,X,,1\r\n# four\r\n");
  std::string script = Script("s.klf", "NOSUCHFUNCTION,,,,\r\n");
  inst_.RunRunner({script});
  std::string response = ReadFile(inst_.ResponseDir() + "s.resp");
  EXPECT_THAT(response, HasSubstr("ERROR Line 6. Function \"NOSUCHFUNCTION\" is not recognised."));
  EXPECT_THAT(response, HasSubstr("OK Script parameter X set to \"1\""));
}

// The name has two dots, and the response is named a.b.resp, so only the last extension is
// replaced. The second script line fails at runtime, which selects the full layout.
TEST_F(RunnerEndToEndTest, FailedScriptGivesTheFullLayoutOnTheConsole) {
  std::string script = Script("a.b.klf", "PRINTF,,,,\"first\",\r\nIFTHEN,0,,,1,=,2\r\n");
  ProcessResult result = inst_.RunRunner({script});
  EXPECT_EQ(result.exit_code, 0);
  std::string response = ReadFile(inst_.ResponseDir() + "a.b.resp");
  std::vector<std::string> lines = SplitLines(response);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ERROR");
  EXPECT_EQ(lines[1], "DEBUG----PRINTED OUTPUT----");
  EXPECT_THAT(response, HasSubstr("RUNTIME ERROR Line 2."));
  EXPECT_THAT(result.out, HasSubstr("DEBUG----SCRIPT  OUTPUT----"));
  // The full layout echoes the printed output as it is added, before the response is printed.
  size_t echo = result.out.find("first");
  ASSERT_NE(echo, std::string::npos);
  EXPECT_LT(echo, result.out.find("ERROR"));
}

// RESPONSEDIR points at a folder that does not exist, so saving the response fails with error 4.
TEST_F(RunnerEndToEndTest, UnwritableResponseIsReportedAndLogged) {
  inst_.WriteSetup({}, {"RESPONSEDIR=" + inst_.root() + "no/such/folder"});
  std::string script = Script("s.klf");
  ProcessResult result = inst_.RunRunner({script});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines = Lines(result);
  // The message follows the ERROR line. The two asserts keep the dereference of error + 1 inside
  // the vector.
  auto error = std::find(lines.begin(), lines.end(), "ERROR");
  ASSERT_NE(error, lines.end()) << result.out;
  ASSERT_NE(error + 1, lines.end());
  EXPECT_THAT(*(error + 1), HasSubstr("4:Could not response-"));
  EXPECT_EQ(inst_.CountLogLines("4:Could not response-"), 1);
}

// When the response cannot be saved, the answer is stored beside the script as
// <script>.failed.resp. Without /k the script is renamed to <script>.failed, so a later scan does
// not pick it up again; with /k it stays.
TEST_F(RunnerEndToEndTest, UnsavedResponseKeepsTheScriptOutOfTheScanAndTheAnswerBesideIt) {
  struct Case {
    std::vector<std::string> switches;
    bool kept;  // /k: the script stays where it is
  };
  for (const Case& c : std::vector<Case>{{{}, false}, {{"/c"}, false}, {{"/k"}, true}}) {
    SCOPED_TRACE(c.switches.empty() ? "no switch" : c.switches[0]);
    // The setup is rewritten on each pass, and the script is written again at the same path.
    inst_.WriteSetup({}, {"RESPONSEDIR=" + inst_.root() + "no/such/folder"});
    const std::string script = Script("lost.klf");
    std::vector<std::string> arguments = {script};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    inst_.RunRunner(arguments);
    EXPECT_EQ(Exists(script), c.kept) << "never deleted before its answer is safe";
    EXPECT_EQ(Exists(script + ".failed"), !c.kept);
    EXPECT_EQ(ReadFile(script + ".failed.resp"), kHelloResponse);
    EXPECT_THAT(inst_.LogText(), HasSubstr("was not saved; "));
    // The installation is shared across the passes, so each pass removes its files; otherwise the
    // next pass's Exists checks would see them.
    std::filesystem::remove(script + ".failed");
    std::filesystem::remove(script + ".failed.resp");
    std::filesystem::remove(script);
  }
}

// The runner refuses a script given through a symbolic link with error 3. The target stays, and no
// response is stored under the link's name.
TEST_F(RunnerEndToEndTest, LinkedScriptIsNotFollowed) {
  const std::string target = Script("target.klf");
  const std::string link = inst_.root() + "in/link.klf";
  std::filesystem::create_symlink(target, link);
  ProcessResult result = inst_.RunRunner({link});
  std::vector<std::string> lines = Lines(result);
  ASSERT_GE(lines.size(), 2u) << result.out;
  EXPECT_EQ(lines[lines.size() - 2], "ERROR");
  EXPECT_THAT(lines.back(), ::testing::StartsWith("3:Could not load file '" + link + "'-"));
  EXPECT_THAT(lines.back(), HasSubstr("symbolic link"));
  EXPECT_TRUE(Exists(target));
  EXPECT_FALSE(Exists(inst_.ResponseDir() + "link.resp"));
}

// One "Finished Script OK" log line is expected for one successful run.
TEST_F(RunnerEndToEndTest, WritesTheProgramLog) {
  std::string script = Script("s.klf");
  inst_.RunRunner({script});
  EXPECT_EQ(inst_.CountLogLines("Finished Script OK"), 1);
  // A script that opened no session still closes it (the session id starts at 0).
  EXPECT_GE(inst_.CountLogLines("Lodgeline"), 1);
}

}  // namespace
}  // namespace vor::script
