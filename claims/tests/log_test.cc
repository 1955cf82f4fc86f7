// The diagnostic log's file: who may read it and where it is written. The log switches itself
// off for the rest of the process once its file cannot be opened, so that case comes last.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "diagnostic_log.h"
#include "test_support.h"

namespace lodgeline {
namespace {

using testing::ReadFile;
using testing::ReadLogLines;
using testing::ScratchDir;
using testing::SetEnv;
using testing::WriteFile;

mode_t Permissions(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(LogFileTest, CreatedOwnerOnlyWhateverTheUmask) {
  const mode_t old_mask = umask(022);
  const std::string path = ScratchDir() + "new.log";
  SetEnv("lodge_api_log", path);
  Log("(%s) first line", "LogFileTest");
  CloseLog();
  umask(old_mask);
  EXPECT_EQ(Permissions(path), 0600u);
  EXPECT_EQ(ReadLogLines(path).size(), 1u);
}

TEST(LogFileTest, AnExistingFileIsTruncatedAndMadeOwnerOnly) {
  const std::string path = ScratchDir() + "old.log";
  WriteFile(path, "left from an earlier run\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  SetEnv("lodge_api_log", path);
  Log("(%s) new run", "LogFileTest");
  CloseLog();
  EXPECT_EQ(Permissions(path), 0600u);
  const auto lines = ReadLogLines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(LogFileTest) new run"), std::string::npos);
}

TEST(LogFileTest, ASymbolicLinkIsNotFollowedAndTheCallsGoOnWithoutALog) {
  const std::string target = ScratchDir() + "elsewhere.txt";
  const std::string link = ScratchDir() + "linked.log";
  WriteFile(target, "not the log's\n");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  SetEnv("lodge_api_log", link);
  ::testing::internal::CaptureStdout();
  Log("(%s) patient details", "LogFileTest");
  Log("(%s) more details", "LogFileTest");
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(target), "not the log's\n");
  EXPECT_FALSE(LogEnabled());
  EXPECT_NE(console.find("Error opening log file: " + link), std::string::npos) << console;
  // Off for the rest of the process: a later path that could be opened is not used either.
  const std::string later = ScratchDir() + "later.log";
  SetEnv("lodge_api_log", later);
  Log("(%s) after", "LogFileTest");
  EXPECT_NE(access(later.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace lodgeline
