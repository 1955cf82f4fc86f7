// Registry layer through its public interface, against real hive files in a scratch folder.
#include "platform/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace vor::platform {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using testing::FreshFolder;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Shorthands for the two hives and a three-level key path that many tests use.
constexpr Hive kUser = Hive::kCurrentUser;
constexpr Hive kMachine = Hive::kLocalMachine;
constexpr const char* kStoreKey = "SOFTWARE\\Vor\\Default";

// Points the registry at an empty folder of this test's own.
class RegistryTest : public ::testing::Test {
 protected:
  // Suite and test name together keep folders of different suites apart. A '/' would make the name
  // a nested path, so it is replaced.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = FreshFolder(name);
    ::setenv("VOR_REGISTRY_DIR", root_.c_str(), 1);
  }
  // Unsets the variable so a later test does not find this test's folder.
  void TearDown() override { ::unsetenv("VOR_REGISTRY_DIR"); }

  std::string root_;
};

TEST_F(RegistryTest, HiveFilesLiveUnderTheRootFolder) {
  // Each hive has its own file, named after it, directly in the root folder. Asking for the path
  // does not create the file.
  EXPECT_EQ(Registry::HiveFile(kUser), root_ + "/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(Registry::HiveFile(kMachine), root_ + "/HKEY_LOCAL_MACHINE.reg");
  EXPECT_FALSE(std::filesystem::exists(Registry::HiveFile(kUser)));  // nothing written yet
}

// With no hive file, every lookup reports absence and every delete returns false. The root key
// still counts as present.
TEST_F(RegistryTest, EmptyRegistryAnswersAbsentEverywhere) {
  EXPECT_FALSE(Registry::KeyExists(kUser, kStoreKey));
  EXPECT_FALSE(Registry::Read(kUser, kStoreKey, "Store"));
  EXPECT_FALSE(Registry::QueryValueSize(kUser, kStoreKey, "Store"));
  EXPECT_TRUE(Registry::SubKeys(kUser, "").empty());
  EXPECT_TRUE(Registry::ValueNames(kUser, kStoreKey).empty());
  EXPECT_FALSE(Registry::DeleteValue(kUser, kStoreKey, "Store"));
  EXPECT_FALSE(Registry::DeleteKey(kUser, kStoreKey));
  EXPECT_TRUE(Registry::KeyExists(kUser, ""));  // the root always exists
}

// A value keeps its type. The typed readers return nothing for a value of the other type, while
// Read returns it with its type. The value 0xFFFFFFFF checks that the whole unsigned range
// survives.
TEST_F(RegistryTest, StringAndDwordValuesRoundTripWithTheirTypes) {
  ASSERT_TRUE(Registry::WriteString(kUser, kStoreKey, "Store", "/home/ann/store.db"));
  ASSERT_TRUE(Registry::WriteDword(kUser, kStoreKey, "Retries", 0xFFFFFFFFu));

  EXPECT_EQ(Registry::ReadString(kUser, kStoreKey, "Store"), "/home/ann/store.db");
  EXPECT_EQ(Registry::ReadDword(kUser, kStoreKey, "Retries"), 0xFFFFFFFFu);
  // A value of the other type is not there for the typed readers.
  EXPECT_FALSE(Registry::ReadDword(kUser, kStoreKey, "Store"));
  EXPECT_FALSE(Registry::ReadString(kUser, kStoreKey, "Retries"));

  std::optional<RegistryValue> any = Registry::Read(kUser, kStoreKey, "Retries");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->type, ValueType::kDword);
  EXPECT_EQ(any->dword, 0xFFFFFFFFu);

  // Rewriting with the other type replaces the value.
  ASSERT_TRUE(Registry::WriteDword(kUser, kStoreKey, "Store", 5));
  EXPECT_FALSE(Registry::ReadString(kUser, kStoreKey, "Store"));
  EXPECT_EQ(Registry::ReadDword(kUser, kStoreKey, "Store"), 5u);
}

// Writing into a deep key creates each missing ancestor, and only the top one shows in the root's
// subkeys.
TEST_F(RegistryTest, WritingCreatesTheKeyAndItsParents) {
  ASSERT_TRUE(Registry::WriteString(kUser, kStoreKey, "Store", "x"));
  EXPECT_TRUE(Registry::KeyExists(kUser, "SOFTWARE"));
  EXPECT_TRUE(Registry::KeyExists(kUser, "SOFTWARE\\Vor"));
  EXPECT_TRUE(Registry::KeyExists(kUser, kStoreKey));
  EXPECT_THAT(Registry::SubKeys(kUser, ""), ElementsAre("SOFTWARE"));
}

// For ASCII, key paths match without regard to case, accept either separator, and ignore leading,
// trailing and doubled separators. Value names also match without regard to case but are otherwise
// exact: a prefix does not match, and neither does a trailing space.
TEST_F(RegistryTest, KeyPathsMatchWithoutRegardToCaseOrSeparatorStyle) {
  ASSERT_TRUE(Registry::WriteString(kUser, kStoreKey, "Store", "/s"));
  struct Case {
    const char* key;
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"SOFTWARE\\Vor\\Default", "Store", true},   {"software\\vor\\default", "store", true},
      {"SOFTWARE/Vor/Default", "STORE", true},     {"\\SOFTWARE\\Vor\\Default\\", "Store", true},
      {"SOFTWARE\\\\Vor//Default", "Store", true}, {"Software/VOR\\dEfAuLt", "sToRe", true},
      {"SOFTWARE\\Vor", "Store", false},           {"SOFTWARE\\Vor\\Defaults", "Store", false},
      {"SOFTWARE\\Vo\\Default", "Store", false},   {"SOFTWARE\\Vor\\Default", "Stor", false},
      {"SOFTWARE\\Vor\\Default", "Store ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    EXPECT_EQ(Registry::ReadString(kUser, c.key, c.name).has_value(), c.found);
  }
  // Non-ASCII letters are bytes: no case folding for them.
  ASSERT_TRUE(Registry::CreateKey(kUser, "Clé\\ÄRZTE"));
  EXPECT_TRUE(Registry::KeyExists(kUser, "CLé\\ÄrztE"));
  EXPECT_FALSE(Registry::KeyExists(kUser, "Clé\\äRZTE"));
}

// The second write, spelled in other case, reaches the same key and value and replaces the text.
// It keeps the spelling given at creation.
TEST_F(RegistryTest, NamesKeepTheCaseTheyWereCreatedWith) {
  ASSERT_TRUE(Registry::WriteString(kUser, "Software\\JavaSoft", "CurrentVersion", "1.5"));
  ASSERT_TRUE(Registry::WriteString(kUser, "SOFTWARE\\JAVASOFT", "CURRENTVERSION", "1.4"));
  EXPECT_THAT(Registry::SubKeys(kUser, ""), ElementsAre("Software"));
  EXPECT_THAT(Registry::SubKeys(kUser, "software"), ElementsAre("JavaSoft"));
  EXPECT_THAT(Registry::ValueNames(kUser, "software\\javasoft"), ElementsAre("CurrentVersion"));
  EXPECT_EQ(Registry::ReadString(kUser, "Software\\JavaSoft", "CurrentVersion"), "1.4");
}

// Subkeys and values enumerate in creation order, not sorted. The empty name is the unnamed value.
TEST_F(RegistryTest, EnumerationFollowsCreationOrder) {
  for (const char* key : {"Zeta", "alpha", "Mid", "Beta"}) {
    ASSERT_TRUE(Registry::CreateKey(kUser, std::string("Order\\") + key));
  }
  for (const char* name : {"z", "A", "m", ""}) {
    ASSERT_TRUE(Registry::WriteString(kUser, "Order", name, name));
  }
  // Rewriting keeps a value's place; a deleted and re-made entry goes last.
  ASSERT_TRUE(Registry::WriteString(kUser, "Order", "A", "changed"));
  ASSERT_TRUE(Registry::DeleteKey(kUser, "Order\\alpha"));
  ASSERT_TRUE(Registry::CreateKey(kUser, "Order\\Alpha"));

  EXPECT_THAT(Registry::SubKeys(kUser, "order"), ElementsAre("Zeta", "Mid", "Beta", "Alpha"));
  EXPECT_THAT(Registry::ValueNames(kUser, "ORDER"), ElementsAre("z", "A", "m", ""));
  EXPECT_EQ(Registry::ReadString(kUser, "Order", ""), "");  // the default (unnamed) value
}

// A string's size is its byte count plus one for the terminating NUL, so a two-byte character with
// the NUL gives 3. The 70000-byte case exceeds a 16-bit length. A DWORD is always 4.
TEST_F(RegistryTest, ValueSizeCountsTheTerminatingNulForStrings) {
  struct Case {
    std::string value;
    size_t size;
  };
  const Case cases[] = {{"", 1}, {"abc", 4}, {"é", 3}, {std::string(70000, 'x'), 70001}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Registry::WriteString(kUser, "Sizes", "v", c.value));
    EXPECT_EQ(Registry::QueryValueSize(kUser, "Sizes", "v"), c.size);
    EXPECT_EQ(Registry::ReadString(kUser, "Sizes", "v"), c.value);
  }
  ASSERT_TRUE(Registry::WriteDword(kUser, "Sizes", "d", 0));
  EXPECT_EQ(Registry::QueryValueSize(kUser, "Sizes", "d"), 4u);
}

// Return values tell whether the target was there. CreateKey on an existing key still succeeds,
// and DeleteValue looks only in the named key.
TEST_F(RegistryTest, OperationsReportWhetherTheyFoundSomething) {
  ASSERT_TRUE(Registry::WriteString(kUser, "A\\B\\C", "v", "1"));
  ASSERT_TRUE(Registry::WriteDword(kUser, "A\\B", "w", 2));

  EXPECT_TRUE(Registry::CreateKey(kUser, "A\\B"));          // already there: still true
  EXPECT_FALSE(Registry::DeleteValue(kUser, "A\\B", "v"));  // lives one level down
  EXPECT_TRUE(Registry::DeleteValue(kUser, "a\\b\\c", "V"));
  EXPECT_FALSE(Registry::DeleteValue(kUser, "A\\B\\C", "v"));  // already gone
  EXPECT_TRUE(Registry::KeyExists(kUser, "A\\B\\C"));          // the key outlives its values

  // The root cannot be deleted. Deleting any other key removes its values and its whole subtree,
  // and its parent stays.
  EXPECT_FALSE(Registry::DeleteKey(kUser, ""));  // the root stays
  EXPECT_FALSE(Registry::DeleteKey(kUser, "A\\X"));
  EXPECT_TRUE(Registry::DeleteKey(kUser, "a\\B"));  // with its values and subkeys
  EXPECT_FALSE(Registry::KeyExists(kUser, "A\\B"));
  EXPECT_FALSE(Registry::KeyExists(kUser, "A\\B\\C"));
  EXPECT_FALSE(Registry::ReadDword(kUser, "A\\B", "w"));
  EXPECT_TRUE(Registry::KeyExists(kUser, "A"));
  EXPECT_FALSE(Registry::DeleteKey(kUser, "A\\B"));
}

// Writing to one hive creates only that hive's file.
TEST_F(RegistryTest, TheTwoHivesAreSeparate) {
  ASSERT_TRUE(Registry::WriteString(kMachine, "SOFTWARE\\JavaSoft\\Java Runtime Environment",
                                    "CurrentVersion", "1.5"));
  EXPECT_FALSE(Registry::KeyExists(kUser, "SOFTWARE"));
  EXPECT_EQ(Registry::ReadString(kMachine, "software\\javasoft\\java runtime environment",
                                 "currentversion"),
            "1.5");
  EXPECT_TRUE(std::filesystem::exists(Registry::HiveFile(kMachine)));
  EXPECT_FALSE(std::filesystem::exists(Registry::HiveFile(kUser)));
}

// A NUL in a value name, a value, or a key path makes the call fail before anything reaches the
// file.
TEST_F(RegistryTest, NulInANameOrValueIsRefused) {
  const std::string with_nul("a\0b", 3);
  EXPECT_FALSE(Registry::WriteString(kUser, "K", with_nul, "v"));
  EXPECT_FALSE(Registry::WriteString(kUser, "K", "n", with_nul));
  EXPECT_FALSE(Registry::WriteDword(kUser, with_nul, "n", 1));
  EXPECT_FALSE(Registry::CreateKey(kUser, with_nul));
  EXPECT_FALSE(Registry::KeyExists(kUser, "K"));  // nothing was written
}

// Names and values that collide with the file's own syntax survive a write and a fresh read
// of the file (another folder, so nothing comes from what this process remembers).
TEST_F(RegistryTest, AwkwardNamesAndValuesSurviveTheFile) {
  // These strings resemble the file's own lines, escapes and markers. Each name gets the next
  // entry's string as its value, and the last wraps to the first.
  const std::string awkward[] = {
      "a=b",        "=",        "\\",           "\\n",      "line1\nline2",
      "\r\n",       "\ttab",    "\x01\x1f\x7f", "\xff\x80", "[SOFTWARE]",
      "%41%",       " spaced ", ".end",         "sz x=y",   "vor-registry-hive 1",
      "trailing\\", "\\x41",    "ünïcödé",      "",         "dword n=1",
  };
  // The key path packs a percent code, brackets, a newline, ".end", a space, '=' and a control
  // byte into its components.
  const std::string key = "Awk\\%25\\[x]\\li\nne\\.end\\sp ace\\=\\\x01";
  for (size_t i = 0; i < std::size(awkward); ++i) {
    ASSERT_TRUE(
        Registry::WriteString(kUser, key, awkward[i], awkward[(i + 1) % std::size(awkward)]))
        << i;
  }
  ASSERT_TRUE(Registry::WriteDword(kUser, key, "=dword=", 7));

  // Repointing the registry at a copy of the file means every answer below comes from parsing the
  // bytes.
  std::string copy = FreshFolder("AwkwardCopy");
  std::filesystem::copy_file(Registry::HiveFile(kUser), copy + "/HKEY_CURRENT_USER.reg");
  ::setenv("VOR_REGISTRY_DIR", copy.c_str(), 1);

  EXPECT_TRUE(Registry::KeyExists(kUser, key));
  // Names come back in the order they were written, with the DWORD last.
  std::vector<std::string> expected_names(std::begin(awkward), std::end(awkward));
  expected_names.push_back("=dword=");
  EXPECT_EQ(Registry::ValueNames(kUser, key), expected_names);
  for (size_t i = 0; i < std::size(awkward); ++i) {
    EXPECT_EQ(Registry::ReadString(kUser, key, awkward[i]), awkward[(i + 1) % std::size(awkward)])
        << i;
  }
  EXPECT_EQ(Registry::ReadDword(kUser, key, "=dword="), 7u);
  EXPECT_THAT(Registry::SubKeys(kUser, "Awk\\%25\\[x]"), ElementsAre("li\nne"));
}

// Fixes the on-disk layout: a header line, one section per key with parents first (including a key
// without values), lines of the form "type name=text", and a closing ".end".
TEST_F(RegistryTest, HiveFileIsReadableText) {
  ASSERT_TRUE(Registry::WriteString(kUser, kStoreKey, "Store", "/home/ann/store.db"));
  ASSERT_TRUE(Registry::WriteDword(kUser, "SOFTWARE\\Vor", "Count", 3));
  EXPECT_EQ(ReadFileBytes(Registry::HiveFile(kUser)),
            "vor-registry-hive 1\n"
            "[SOFTWARE]\n"
            "[SOFTWARE\\Vor]\n"
            "dword Count=3\n"
            "[SOFTWARE\\Vor\\Default]\n"
            "sz Store=/home/ann/store.db\n"
            ".end\n");
}

// The hand-written file lists a child key before its parent, and both are still read. The write at
// the end changes one value and leaves the other key's value in place.
TEST_F(RegistryTest, HandEditedHiveIsRead) {
  std::filesystem::create_directories(root_);
  WriteFileBytes(Registry::HiveFile(kMachine),
                 "vor-registry-hive 1\n"
                 "[SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.5]\n"
                 "sz RuntimeLib=/usr/lib/jvm/default/lib/server/libjvm.so\n"
                 "[SOFTWARE\\JavaSoft\\Java Runtime Environment]\n"
                 "sz CurrentVersion=1.5\n"
                 ".end\n");
  EXPECT_EQ(Registry::ReadString(kMachine, "SOFTWARE\\JavaSoft\\Java Runtime Environment",
                                 "CurrentVersion"),
            "1.5");
  EXPECT_EQ(Registry::ReadString(kMachine, "SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.5",
                                 "RuntimeLib"),
            "/usr/lib/jvm/default/lib/server/libjvm.so");
  ASSERT_TRUE(Registry::WriteString(kMachine, "SOFTWARE\\JavaSoft\\Java Runtime Environment",
                                    "CurrentVersion", "1.4"));
  EXPECT_EQ(Registry::ReadString(kMachine, "SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.5",
                                 "RuntimeLib"),
            "/usr/lib/jvm/default/lib/server/libjvm.so");
}

// A hive this layer cannot parse reads as empty and is never overwritten.
TEST_F(RegistryTest, DamagedHiveReadsEmptyAndRefusesWrites) {
  // Each damaged file must read as empty, make every changing call fail, and stay byte for byte as
  // it was. Rejected forms include CRLF line ends, DWORD text below 0 or above 4294967295, an
  // escaped NUL, and a short percent code.
  const std::string damaged[] = {
      "not a hive at all\n",
      "vor-registry-hive 1\n[A]\nsz v=1\n",                // cut before the closing line
      "vor-registry-hive 1\n[A]\nsz v=1\n.en",             // cut inside it
      "vor-registry-hive 2\n[A]\nsz v=1\n.end\n",          // a version this code does not know
      "vor-registry-hive 1\r\n[A]\r\nsz v=1\r\n.end\r\n",  // line ends rewritten
      "vor-registry-hive 1\n[A]\nsz v=bad\\q\n.end\n",     // unknown escape
      "vor-registry-hive 1\n[A]\nsz v=\\x0\n.end\n",       // short hex escape
      "vor-registry-hive 1\n[A]\nsz v=\\x00\n.end\n",      // escaped NUL
      "vor-registry-hive 1\n[A]\ndword v=4294967296\n.end\n",
      "vor-registry-hive 1\n[A]\ndword v=-1\n.end\n",
      "vor-registry-hive 1\n[A]\nsz novalue\n.end\n",
      "vor-registry-hive 1\nsz v=1\n[A]\n.end\n",  // value before any key
      "vor-registry-hive 1\n[A\\\\B]\n.end\n",     // empty key name
      "vor-registry-hive 1\n[A%2]\n.end\n",
      "vor-registry-hive 1\n[A]\nsz v=1\n.end\nsz w=2\n",  // text after the end
      "vor-registry-hive 1\n[A]\nsz v=a\0b\n.end\n"s,      // raw NUL
  };
  std::filesystem::create_directories(root_);
  const std::string hive = Registry::HiveFile(kUser);
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    WriteFileBytes(hive, bytes);
    EXPECT_FALSE(Registry::KeyExists(kUser, "A"));
    EXPECT_FALSE(Registry::Read(kUser, "A", "v"));
    EXPECT_TRUE(Registry::SubKeys(kUser, "").empty());
    EXPECT_FALSE(Registry::WriteString(kUser, "A", "v", "2"));
    EXPECT_FALSE(Registry::WriteDword(kUser, "B", "v", 2));
    EXPECT_FALSE(Registry::CreateKey(kUser, "C"));
    EXPECT_FALSE(Registry::DeleteKey(kUser, "A"));
    EXPECT_FALSE(Registry::DeleteValue(kUser, "A", "v"));
    EXPECT_EQ(ReadFileBytes(hive), bytes);
  }
  // Once repaired by hand, the hive works again.
  WriteFileBytes(hive, "vor-registry-hive 1\n[A]\nsz v=1\n.end\n");
  EXPECT_EQ(Registry::ReadString(kUser, "A", "v"), "1");
  EXPECT_TRUE(Registry::WriteString(kUser, "A", "v", "2"));
  EXPECT_EQ(Registry::ReadString(kUser, "A", "v"), "2");
}

// Unlike a damaged file, a zero-length file counts as an empty hive and can be written.
TEST_F(RegistryTest, ZeroLengthHiveIsAnEmptyHive) {
  std::filesystem::create_directories(root_);
  WriteFileBytes(Registry::HiveFile(kUser), "");
  EXPECT_FALSE(Registry::KeyExists(kUser, "A"));
  EXPECT_TRUE(Registry::WriteString(kUser, "A", "v", "1"));
  EXPECT_EQ(Registry::ReadString(kUser, "A", "v"), "1");
}

// A new user hive is created private (0600) and a new machine hive readable by all (0644). A mode
// changed afterwards is kept through later writes.
TEST_F(RegistryTest, HiveFilesGetPrivateOrSharedModesAndKeepAChangedMode) {
  ASSERT_TRUE(Registry::CreateKey(kUser, "A"));
  ASSERT_TRUE(Registry::CreateKey(kMachine, "A"));
  auto mode = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(Registry::HiveFile(kUser)), 0600u);
  EXPECT_EQ(mode(Registry::HiveFile(kMachine)), 0644u);

  ASSERT_EQ(::chmod(Registry::HiveFile(kMachine).c_str(), 0640), 0);
  ASSERT_TRUE(Registry::CreateKey(kMachine, "B"));
  EXPECT_EQ(mode(Registry::HiveFile(kMachine)), 0640u);
}

// The root path runs through a regular file, so its folder cannot be made. Writes fail, and
// lookups report absence.
TEST_F(RegistryTest, UnwritableRootFolderFailsWritesCleanly) {
  const std::string blocker = root_ + "/not-a-folder";
  WriteFileBytes(blocker, "x");
  ::setenv("VOR_REGISTRY_DIR", (blocker + "/registry").c_str(), 1);
  EXPECT_FALSE(Registry::WriteString(kUser, "A", "v", "1"));
  EXPECT_FALSE(Registry::CreateKey(kUser, "A"));
  EXPECT_FALSE(Registry::KeyExists(kUser, "A"));
}

// Missing folders are created on the first write. The trailing slash in the setting does not
// double the separator in the file path.
TEST_F(RegistryTest, MissingRootFolderIsCreatedOnFirstWrite) {
  const std::string nested = root_ + "/deeper/still/";
  ::setenv("VOR_REGISTRY_DIR", nested.c_str(), 1);
  EXPECT_EQ(Registry::HiveFile(kUser), root_ + "/deeper/still/HKEY_CURRENT_USER.reg");
  ASSERT_TRUE(Registry::WriteDword(kUser, "A", "v", 1));
  EXPECT_EQ(Registry::ReadDword(kUser, "A", "v"), 1u);
}

// Without the override, the user hive lives in $XDG_CONFIG_HOME/vor, and without that in
// $HOME/.config/vor. The second case is checked only when HOME is set and not empty.
TEST_F(RegistryTest, UserHiveDefaultsToTheConfigFolder) {
  ::unsetenv("VOR_REGISTRY_DIR");
  const std::string config = FreshFolder("UserHiveDefaults");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(Registry::HiveFile(kUser), config + "/vor/HKEY_CURRENT_USER.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    EXPECT_EQ(Registry::HiveFile(kUser),
              std::filesystem::path(home).string() + "/.config/vor/HKEY_CURRENT_USER.reg");
  }
}

// Other processes' writes become visible, even when the file keeps its size.
TEST_F(RegistryTest, ReadersSeeChangesMadeBehindTheirBack) {
  ASSERT_TRUE(Registry::WriteString(kUser, "A", "v", "old"));
  EXPECT_EQ(Registry::ReadString(kUser, "A", "v"), "old");
  const std::string hive = Registry::HiveFile(kUser);
  std::string bytes = ReadFileBytes(hive);
  // "new" is as long as "old", so the file keeps its size, yet the next read must see the new
  // text.
  bytes.replace(bytes.find("old"), 3, "new");
  WriteFileBytes(hive, bytes);
  EXPECT_EQ(Registry::ReadString(kUser, "A", "v"), "new");
}

// Four threads write distinct keys at once, and each reads back every write at once. The final
// counts show no write replaced another's.
TEST_F(RegistryTest, ConcurrentThreadsLoseNoWrite) {
  constexpr int kThreads = 4;
  constexpr int kWritesEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kWritesEach; ++i) {
        std::string key = "Threads\\T" + std::to_string(t);
        EXPECT_TRUE(Registry::WriteDword(kUser, key, "v" + std::to_string(i), i));
        EXPECT_EQ(Registry::ReadDword(kUser, key, "v" + std::to_string(i)), uint32_t(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(Registry::ValueNames(kUser, "Threads\\T" + std::to_string(t)).size(),
              size_t{kWritesEach});
  }
}

}  // namespace
}  // namespace vor::platform
