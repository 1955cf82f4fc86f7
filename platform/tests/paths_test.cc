// Path helpers, against real files and folders for the file system queries.
#include "platform/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "scratch.h"

namespace vor::platform {
namespace {

using ::testing::ElementsAre;

// Separators at the end of the folder and the start of the name collapse to one. For example, "//"
// joined with "/etc" gives "/etc". An empty folder yields the name alone, and an empty name yields
// the folder with one separator.
TEST(PathsTest, JoinPathPutsExactlyOneSeparatorBetween) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/opt/vor", "setup.ini", "/opt/vor/setup.ini"},
      {"/opt/vor/", "setup.ini", "/opt/vor/setup.ini"},
      {"/opt/vor//", "//setup.ini", "/opt/vor/setup.ini"},
      {"/", "etc", "/etc"},
      {"//", "/etc", "/etc"},
      {"rel", "a/b", "rel/a/b"},
      {"", "name", "name"},
      {"folder", "", "folder/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
}

TEST(PathsTest, SeparatorsAndTrailingSeparators) {
  // Each backslash becomes one slash, so two become two.
  EXPECT_EQ(ToNativeSeparators("control\\in\\a.txt"), "control/in/a.txt");
  EXPECT_EQ(ToNativeSeparators("\\\\"), "//");
  EXPECT_EQ(ToNativeSeparators("already/native"), "already/native");
  EXPECT_EQ(WithTrailingSeparator("/opt/vor"), "/opt/vor/");
  EXPECT_EQ(WithTrailingSeparator("/opt/vor/"), "/opt/vor/");
  // No separator is added to an empty path, which would turn it into the root.
  EXPECT_EQ(WithTrailingSeparator(""), "");
  EXPECT_EQ(kPathListSeparator, ':');
}

// BaseName is what follows the last slash and is empty when the path ends in one. Extension starts
// at the last dot of the base name and includes it. A leading dot alone does not start one, so
// ".profile" has none while ".hidden.txt" has ".txt". Dots in folder names are ignored, and a
// trailing dot gives the extension ".". StripExtension removes exactly what Extension returns.
TEST(PathsTest, NameParts) {
  struct Case {
    const char* path;
    const char* base;
    const char* extension;
    const char* stripped;
  };
  const Case cases[] = {
      {"/in/claim.scr", "claim.scr", ".scr", "/in/claim"},
      {"archive.tar.gz", "archive.tar.gz", ".gz", "archive.tar"},
      {"/in/noext", "noext", "", "/in/noext"},
      {"/some.dir/noext", "noext", "", "/some.dir/noext"},
      {"/home/ann/.profile", ".profile", "", "/home/ann/.profile"},
      {".hidden.txt", ".hidden.txt", ".txt", ".hidden"},
      {"trailing.", "trailing.", ".", "trailing"},
      {"/in/folder/", "", "", "/in/folder/"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(Extension(c.path), c.extension);
    EXPECT_EQ(StripExtension(c.path), c.stripped);
  }
}

// Only the last component counts, so a dotted folder does not hide what it holds.
TEST(PathsTest, HiddenNamesBeginWithADot) {
  EXPECT_TRUE(IsHiddenName(".profile"));
  EXPECT_TRUE(IsHiddenName("/home/ann/.cache"));
  EXPECT_FALSE(IsHiddenName("visible.txt"));
  EXPECT_FALSE(IsHiddenName("/home/.ann/visible"));
  EXPECT_FALSE(IsHiddenName(""));
}

// Without an override, the result is the canonical folder of the running executable with a
// trailing slash, and this test binary sits there.
TEST(PathsTest, ProgramFolderIsTheExecutablesFolderUnlessOverridden) {
  ::unsetenv("VOR_PROGRAM_DIR");
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_TRUE(FileExists(folder + "platform_paths_test"));

  ::setenv("VOR_PROGRAM_DIR", "/opt/vor", 1);
  // An override also gets a trailing slash.
  EXPECT_EQ(ProgramFolder(), "/opt/vor/");
  ::setenv("VOR_PROGRAM_DIR", "", 1);  // empty means unset
  EXPECT_EQ(ProgramFolder(), folder);
  ::unsetenv("VOR_PROGRAM_DIR");
}

// Gives every test a fresh folder named after the test. Make writes a one-byte file there and
// returns its path.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Make(const std::string& name) {
    std::string path = folder_ + "/" + name;
    testing::WriteFileBytes(path, "x");
    return path;
  }
  std::string folder_;
};

// FileExists is true only for regular files, so a fifo is neither. DirectoryExists is true only
// for folders. Both follow symlinks, so a dangling link, a missing path and an empty path all
// report false for both.
TEST_F(FileSystemTest, FileAndFolderTestsTellKindsApart) {
  const std::string file = Make("file.txt");
  const std::string sub = folder_ + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(file.c_str(), (folder_ + "/link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink(sub.c_str(), (folder_ + "/link-to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent", (folder_ + "/dangling").c_str()), 0);

  struct Case {
    std::string path;
    bool file;
    bool folder;
  };
  const Case cases[] = {
      {file, true, false},
      {sub, false, true},
      {fifo, false, false},
      {folder_ + "/link-to-file", true, false},
      {folder_ + "/link-to-sub", false, true},
      {folder_ + "/dangling", false, false},
      {folder_ + "/missing", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
  }
}

TEST_F(FileSystemTest, ListingIsSortedBytewiseWithoutDotEntries) {
  for (const char* name : {"b.scr", "B.scr", ".hidden", "a.scr", "\xc3\xa9t\xc3\xa9", "_x", "10"}) {
    Make(name);
  }
  ASSERT_EQ(::mkdir((folder_ + "/sub").c_str(), 0755), 0);
  // Byte order puts '.' before digits, digits before uppercase, '_' before lowercase, and bytes at
  // or above 0x80 last. "." and ".." are left out, other hidden names and subfolders are kept.
  EXPECT_THAT(ListDirectory(folder_), ElementsAre(".hidden", "10", "B.scr", "_x", "a.scr", "b.scr",
                                                  "sub", "\xc3\xa9t\xc3\xa9"));
  EXPECT_TRUE(ListDirectory(folder_ + "/sub").empty());
  // A missing path and a path naming a file both list as empty, not as errors.
  EXPECT_TRUE(ListDirectory(folder_ + "/missing").empty());
  EXPECT_TRUE(ListDirectory(folder_ + "/a.scr").empty());
}

}  // namespace
}  // namespace vor::platform
