// Setup file switches and values, program log lines, response files and control markers.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "kolengine/program_log.h"
#include "kolengine/response_writer.h"
#include "kolengine/setup_file.h"
#include "test_support.h"

namespace kol {
namespace {

// The table expects a value to count as on when, after leading spaces, it starts with y or t in
// either case; "1", an empty value and a lone space are all off.
TEST(SetupFileTest, SwitchValues) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"yes", true}, {" true", true}, {"T", true}, {"y", true},      {"Yes please", true},
               {"1", false},  {"no", false},   {"", false}, {"false", false}, {" ", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSwitchOn(c.value), c.on) << "'" << c.value << "'";
}

// Keys match whatever their case, and the first line for a key wins, so the final LOGGING=no is
// ignored. Backslashes in the log path become forward slashes, folders gain a trailing slash, and
// " ;x" yields ';', the first character after the spaces.
TEST(SetupFileTest, DerivedSettings) {
  const SetupFile setup(LineList{
      "logging=yes", "LOGDATAFILE=C:\\logs\\new\\run.log", "UseControlFile= Y", "LINKFILEDIR=/in",
      "RESPONSEDIR=/out/", "ALTDELIMITER= ;x", "TEXTQUALIFIER='", "FILESPERCYCLE=2", "KEEPKLF=t",
      "CERTSTORE=ROOT", "LOGGING=no (a later line never wins)"});
  const ProgramSettings s = ProgramSettings::FromSetup(setup);
  EXPECT_TRUE(s.logging);
  EXPECT_EQ(s.log_file, "C:/logs/new/run.log");
  EXPECT_TRUE(s.use_control_file);
  EXPECT_EQ(s.link_file_dir, "/in/");
  EXPECT_EQ(s.response_dir, "/out/");
  EXPECT_EQ(s.delimiter, ';');
  EXPECT_EQ(s.qualifier, '\'');
  EXPECT_EQ(s.files_per_cycle, 2);
  EXPECT_TRUE(s.keep_klf);
  EXPECT_EQ(s.cert_store, "ROOT");
}

// A FILESPERCYCLE that is not a number falls back to the default of 10, like every missing key
// here.
TEST(SetupFileTest, DefaultsWhenEmpty) {
  const ProgramSettings s = ProgramSettings::FromSetup(SetupFile(LineList{"FILESPERCYCLE=many"}));
  EXPECT_FALSE(s.logging);
  EXPECT_FALSE(s.use_control_file);
  EXPECT_EQ(s.link_file_dir, "/");
  EXPECT_EQ(s.response_dir, "/");
  EXPECT_EQ(s.delimiter, ',');
  EXPECT_EQ(s.qualifier, '"');
  EXPECT_EQ(s.files_per_cycle, 10);
  EXPECT_FALSE(s.keep_klf);
  EXPECT_EQ(s.cert_store, "MY");
}

// With no setup file in the folder, the failure line goes to WRNKOLSVClog.txt there and logging is
// then switched off, so the later Log call must leave that file byte for byte unchanged.
TEST(SetupFileTest, MissingSetupIsLoggedToTheDefaultLogThenLoggingIsOff) {
  const std::string folder = testing::ScratchFolder("nosetup");
  ProgramLog log;
  bool loaded = true;
  const SetupFile setup = ReadProgramSetup(folder, log, &loaded);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(setup.lines().empty());
  EXPECT_FALSE(log.enabled());
  const std::string text = testing::ReadFile(folder + "WRNKOLSVClog.txt");
  EXPECT_NE(text.find(">ERROR: Setupfile did not load.\r\n"), std::string::npos) << text;
  log.Log("not written");
  EXPECT_EQ(testing::ReadFile(folder + "WRNKOLSVClog.txt"), text);
}

// The setup file is wrnkolsvc.inf in the given folder. Its backslashed LOGDATAFILE is read through
// forward slashes once the missing folders exist.
TEST(SetupFileTest, SetupConfiguresTheLog) {
  const std::string folder = testing::ScratchFolder("setup");
  testing::WriteFile(folder + "wrnkolsvc.inf",
                     "LOGGING=yes\r\nLOGDATAFILE=" + folder + "logs\\new\\run.log\r\n");
  ProgramLog log;
  ReadProgramSetup(folder, log);
  EXPECT_TRUE(log.enabled());
  log.Log("first");
  EXPECT_NE(testing::ReadFile(folder + "logs/new/run.log").find(">first\r\n"), std::string::npos)
      << "the log's folder is created on the first message";
}

// Each line is a 23-character stamp (dd/mm/yyyy hh:mm:ss:mmm), then '>', the message and CRLF. A
// CRLF inside a message is written as it stands.
TEST(ProgramLogTest, LineFormat) {
  const std::string folder = testing::ScratchFolder("logformat");
  ProgramLog log;
  log.Configure(true, folder + "a.log");
  log.Log("Service Created.");
  log.Log("two\r\nlines");
  const std::string text = testing::ReadFile(folder + "a.log");
  const std::regex line(
      "[0-3][0-9]/[01][0-9]/[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]:[0-9]{3}>Service "
      "Created\\.\r\n[0-9/ :]{23}>two\r\nlines\r\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The path runs through a regular file, so the folder cannot be created; Log must give up without
// creating anything.
TEST(ProgramLogTest, UnwritableFolderIsSilentlySkipped) {
  const std::string folder = testing::ScratchFolder("logblocked");
  testing::WriteFile(folder + "file", "x");
  ProgramLog log;
  log.Configure(true, folder + "file/sub/a.log");
  log.Log("lost");  // must neither throw nor crash
  EXPECT_FALSE(std::filesystem::exists(folder + "file/sub"));
}

// 4 threads of 200 messages must give exactly 800 lines, each matching the whole pattern; an
// interleaved write would split or merge lines.
TEST(ProgramLogTest, ConcurrentWritersKeepLinesWhole) {
  const std::string folder = testing::ScratchFolder("logthreads");
  ProgramLog log;
  log.Configure(true, folder + "t.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i)
        log.Log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  const LineList lines = SplitTextLines(testing::ReadFile(folder + "t.log"));
  ASSERT_EQ(lines.size(), 800u);
  const std::regex whole("[0-9/ :]{23}>thread [0-3] line [0-9]+");
  for (const std::string& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

// Only the last extension is removed, and folders are stripped after either kind of slash.
TEST(ResponseWriterTest, BaseNames) {
  EXPECT_EQ(ScriptBaseName("abc.klf"), "abc");
  EXPECT_EQ(ScriptBaseName("a.b.klf"), "a.b");
  EXPECT_EQ(ScriptBaseName("/in/x/s.csv"), "s");
  EXPECT_EQ(ScriptBaseName("C:\\in\\s.klf"), "s");
  EXPECT_EQ(ScriptBaseName("noext"), "noext");
}

// Every entry gets CRLF appended, even one that already ends in CRLF, hence the doubled CRLF at
// the end.
TEST(ResponseWriterTest, WritesResponseWithAndWithoutMarker) {
  const std::string dir = testing::ScratchFolder("responses");
  LineList response{"OK", "line one\r\nline two\r\n"};
  ASSERT_TRUE(WriteResponse(response, "abc.klf", dir, false));
  EXPECT_TRUE(response.empty()) << "the caller's list is emptied";
  EXPECT_EQ(testing::ReadFile(dir + "abc.resp"), "OK\r\nline one\r\nline two\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "control"));

  response = {"ERROR"};
  ASSERT_TRUE(WriteResponse(response, "abc.klf", dir, true));
  EXPECT_EQ(testing::ReadFile(dir + "abc.resp"), "ERROR\r\n") << "an existing response is replaced";
  // The marker is an empty file with the same .resp name under control/.
  ASSERT_TRUE(std::filesystem::exists(dir + "control/abc.resp"));
  EXPECT_EQ(std::filesystem::file_size(dir + "control/abc.resp"), 0u);
}

// The error text is expected to carry the system's description of the failure.
TEST(TextFilesTest, DirectoriesAreNotReadAsFiles) {
  const std::string dir = testing::ScratchFolder("dir-as-file");
  LineList lines;
  std::string error;
  EXPECT_FALSE(LoadLinesFile(dir, &lines, &error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

// Four writers each save 50 responses of 1000 copies of their own letter to the same name.
TEST(ResponseWriterTest, ConcurrentWritersOfOneResponseLeaveOneWholeFile) {
  const std::string dir = testing::ScratchFolder("responses-threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&dir, t] {
      for (int i = 0; i < 50; ++i) {
        LineList response{"OK", std::string(1000, static_cast<char>('a' + t))};
        EXPECT_TRUE(WriteResponse(response, "same.klf", dir, false));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string text = testing::ReadFile(dir + "same.resp");
  // "OK\r\n" (4) plus 1000 letters plus the closing CRLF (2) gives 1006.
  ASSERT_EQ(text.size(), 4u + 1000u + 2u);
  // text[4] is the first letter of the body; the first different character must be the CR at 1004,
  // so the body comes from a single writer.
  EXPECT_EQ(text.find_first_not_of(text[4], 4), 1004u) << "one writer's whole response";
  EXPECT_EQ(testing::ListFolder(dir).size(), 1u) << "no temporary file is left behind";
}

TEST(ResponseWriterTest, FailuresAreReportedOnlyThroughTheAnswer) {
  const std::string dir = testing::ScratchFolder("responses-fail");
  LineList response{"OK", ""};
  // The folder is missing, so the save fails and the list keeps both entries.
  EXPECT_FALSE(WriteResponse(response, "x.klf", dir + "missing/", false));
  EXPECT_EQ(response.size(), 2u) << "nothing happens when the response cannot be saved";
  // A file named control blocks the marker folder.
  testing::WriteFile(dir + "control", "a file where the folder should be");
  EXPECT_FALSE(WriteResponse(response, "x.klf", dir, true));
  // The response itself is still written before the marker fails, so false does not mean that no
  // .resp exists.
  EXPECT_TRUE(std::filesystem::exists(dir + "x.resp"));
}

}  // namespace
}  // namespace kol
