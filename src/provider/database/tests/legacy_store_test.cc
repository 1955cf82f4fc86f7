// Store files in the original format: the reader on the fixture files and on files written
// from the format's description, damaged files and journals, and the move to the current
// format when a file is opened (kept original, failures that leave it untouched, a move cut
// off part way, concurrent openers).
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "gtest/gtest.h"
#include "legacy_fixtures.h"
#include "legacy_store_file.h"
#include "provider/database/legacy_store_migration.h"
#include "provider/database/legacy_store_reader.h"
#include "provider/database/sqlite_database_manager.h"
#include "scratch_folder.h"

namespace {

using legacy_test::CopyFixture;
using legacy_test::Exists;
using legacy_test::FixturePath;
using legacy_test::FolderNames;
using legacy_test::kPage;
using legacy_test::LineOf;
using legacy_test::ManifestLine;
using legacy_test::ReadFile;
using legacy_test::ReadManifest;
using legacy_test::ReadU32;
using legacy_test::WriteFile;
using legacy_test::WriteU32;

// Suffix under which the move keeps the original file, and with "-journal" added, its journal.
constexpr char kKept[] = ".sqlite2-original";

// Turns reader output into manifest lines so it can be compared with a fixture's manifest.
std::vector<ManifestLine> LinesOf(const std::vector<DatabaseRecord>& records) {
  std::vector<ManifestLine> lines;
  for (const DatabaseRecord& record : records) {
    lines.push_back(LineOf(record.key.ToString(), record.data.ToString()));
  }
  return lines;
}

// Collects, in the order ScanWith passes them, the records of an opened store as manifest lines.
std::vector<ManifestLine> LinesOfStore(DatabaseManager& db) {
  std::vector<ManifestLine> lines;
  db.ScanWith(SecureBuffer(), [&](const SecureBuffer& key, const SecureBuffer& data) {
    lines.push_back(LineOf(key.ToString(), data.ToString()));
    return true;
  });
  return lines;
}

// The code a call raised (-1 when it raised nothing).
template <typename Body>
int CodeOf(Body&& body) {
  // Only ComException is caught, so any other exception escapes and fails the test; -1 marks a
  // body that returned normally.
  try {
    body();
  } catch (const ComException& failure) {
    return failure.code();
  }
  return -1;
}

// An empty journal reads the file on its own.
std::vector<DatabaseRecord> Read(const std::string& file, const std::string& journal = {}) {
  return LegacyStoreReader::ReadRecords(file, journal);
}

// ---- The reader ----

TEST(LegacyStoreReaderTest, FixturesReadExactlyAsTheirManifests) {
  struct Case {
    const char* file;
    const char* manifest;
    size_t records;
  };
  // Record counts are checked separately from the manifest comparison, so a manifest that shrank
  // would still be caught.
  for (const Case& c : {Case{"basic.vor", "basic.manifest", 12},
                        Case{"large.vor", "large.manifest", 312},
                        Case{"interrupted.vor", "interrupted.manifest", 12}}) {
    SCOPED_TRACE(c.file);
    // Only fixtures that ship a journal get one; the others read with an empty journal.
    const std::string journal = Exists(FixturePath(std::string(c.file) + "-journal"))
                                    ? ReadFile(FixturePath(std::string(c.file) + "-journal"))
                                    : std::string();
    const std::vector<ManifestLine> lines = LinesOf(Read(ReadFile(FixturePath(c.file)), journal));
    EXPECT_EQ(lines.size(), c.records);
    EXPECT_EQ(lines, ReadManifest(c.manifest));
  }
  // The interrupted file's journal is what makes it hold basic.vor's records.
  EXPECT_EQ(ReadManifest("interrupted.manifest"), ReadManifest("basic.manifest"));
}

TEST(LegacyStoreReaderTest, TheInterruptedFileNeedsItsJournal) {
  // Without the journal the file holds pages of the cut-off transaction that no longer form
  // one tree with the committed ones.
  EXPECT_EQ(CodeOf([&] { Read(ReadFile(FixturePath("interrupted.vor"))); }), 11);
}

// The fixture journal is format 3: a 20-byte header, then records made of a 4-byte page number, a
// page and a 4-byte checksum. The test rebuilds the same rollback in formats 2 and 1 and expects
// identical records from each.
TEST(LegacyStoreReaderTest, JournalFormatsAndCountsRollBackAlike) {
  const std::string file = ReadFile(FixturePath("interrupted.vor"));
  const std::string journal = ReadFile(FixturePath("interrupted.vor-journal"));
  const std::vector<ManifestLine> expected = ReadManifest("interrupted.manifest");
  constexpr size_t kHeader3 = 20, kRecord3 = 4 + kPage + 4;
  // Integer division ignores any trailing partial record.
  const size_t records = (journal.size() - kHeader3) / kRecord3;
  // The first 7 bytes are shared by all formats, and byte 7 tells them apart.
  const std::string magic = journal.substr(0, 7);
  const std::string original_pages = journal.substr(16, 4);  // big-endian

  // Format 3 with the count left to the file size.
  std::string uncounted = journal;
  // Bytes 8-11 hold the record count; all ones leaves the count to the journal's size.
  uncounted.replace(8, 4, "\xff\xff\xff\xff", 4);
  EXPECT_EQ(LinesOf(Read(file, uncounted)), expected);

  // Format 2: no count, no seed, no checksums; big-endian integers.
  std::string format2 = magic + '\xd5' + original_pages;
  // Format 1: the same in the file's (little-endian) byte order.
  std::string format1 = magic + '\xd4' + std::string(original_pages.rbegin(), original_pages.rend());
  for (size_t i = 0; i < records; ++i) {
    // Only the page number and page are taken, so the checksum is dropped.
    const std::string record = journal.substr(kHeader3 + i * kRecord3, 4 + kPage);
    format2 += record;
    // The reversed range from rbegin() + kPage to rend() gives the page number's 4 bytes in
    // reverse order, turning it little-endian; the page bytes follow unchanged.
    format1 += std::string(record.rbegin() + kPage, record.rend()) + record.substr(4);
  }
  EXPECT_EQ(LinesOf(Read(file, format2)), expected);
  EXPECT_EQ(LinesOf(Read(file, format1)), expected);

  // A journal shorter than its header changes nothing, whatever it holds.
  const std::string basic = ReadFile(FixturePath("basic.vor"));
  // Every stub is shorter than the 20-byte format 3 header (0, 5, 19 and 7 bytes).
  for (const std::string& stub : {std::string(), journal.substr(0, 5), journal.substr(0, 19),
                                  std::string("garbage")}) {
    EXPECT_EQ(LinesOf(Read(basic, stub)), ReadManifest("basic.manifest")) << stub.size();
  }
  // A record whose checksum does not match ends the journal: here the first one, so the file
  // is only cut to its original size and keeps the cut-off transaction's pages. Read without
  // the check, this journal would give the committed records.
  std::string bad_sum = journal;
  // Offset 20 + 4 + 1024 is the first record's checksum, so one bit flips there.
  bad_sum[kHeader3 + 4 + kPage] ^= 1;
  std::vector<ManifestLine> partly;
  const int code = CodeOf([&] { partly = LinesOf(Read(file, bad_sum)); });
  // Both outcomes are accepted: a malformed failure, or a read that returns something other than
  // the committed records.
  EXPECT_TRUE(code == 11 || (code == -1 && partly != expected)) << code;
}

TEST(LegacyStoreReaderTest, WrittenFilesReadBackInBothByteOrders) {
  // A fixed seed makes the random data the same on every run.
  std::mt19937 random(7);
  legacy_test::Records records;
  // Key lengths past 16 bits, data past 16 bits (24-bit length fields), empty data, keys that
  // are prefixes of others, and enough records for three tree levels.
  records.push_back({"A", ""});
  records.push_back({"AB", "x"});
  // 70000 and 90000 both exceed 65535, so the high length bytes at cell offsets 8 and 9 are
  // exercised.
  records.push_back({std::string(70000, 'B'), std::string(90000, 'b')});
  for (int i = 0; i < 3000; ++i) {
    char key[32];
    std::snprintf(key, sizeof(key), "C%06d", i);
    // Data lengths run from 0 to 1499 bytes, so some payloads stay local and others overflow.
    std::string data(random() % 1500, '\0');
    for (char& c : data) c = static_cast<char>(random());
    records.push_back({key, data});
  }
  // Pair ordering compares keys first, and std::string comparison puts a prefix before longer
  // keys, which is the order the writer requires.
  std::sort(records.begin(), records.end());
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    const std::vector<DatabaseRecord> read = Read(legacy_test::WriteLegacyFile(records, big_endian));
    ASSERT_EQ(read.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(read[i].key.ToString(), records[i].first) << i;
      ASSERT_EQ(read[i].data.ToString(), records[i].second) << i;
    }
  }
  // No records gives an empty root page, which reads back as no records.
  EXPECT_TRUE(Read(legacy_test::WriteLegacyFile({})).empty());
}

// ---- Damaged files ----

struct Damage {
  // Name identifies the case in failure messages.
  std::string name;
  std::string base;  // fixture the damage starts from
  std::string file;
  std::string journal;  // written beside the file when not empty
};

std::vector<Damage> DamagedCopies() {
  std::vector<Damage> cases;
  const std::string basic = ReadFile(FixturePath("basic.vor"));
  const std::string large = ReadFile(FixturePath("large.vor"));
  const std::string journal = ReadFile(FixturePath("interrupted.vor-journal"));
  // DescribeTree starts at page 2, so front() is the root.
  const std::vector<legacy_test::TreePage> tree = legacy_test::DescribeTree(large);
  const legacy_test::TreePage& root = tree.front();
  const legacy_test::TreePage* leaf = nullptr;
  uint32_t overflow = 0;
  size_t overflow_cell = 0;
  const legacy_test::TreePage* overflow_page = nullptr;
  for (const auto& page : tree) {
    // The first page in walk order with no right child is taken as the leaf.
    if (page.right == 0 && leaf == nullptr) leaf = &page;
    // The loop condition stops at the first overflowing cell in walk order, so later pages cannot
    // overwrite the choice.
    for (size_t i = 0; i < page.overflow.size() && overflow == 0; ++i) {
      if (page.overflow[i] != 0) {
        overflow = page.overflow[i];
        overflow_cell = page.cell_offsets[i];
        overflow_page = &page;
      }
    }
  }
  EXPECT_NE(root.right, 0u) << "large.vor's root is an interior page";
  EXPECT_NE(leaf, nullptr);
  EXPECT_NE(overflow, 0u);
  // Byte offset of a 1-based page.
  auto page_at = [](uint32_t number) { return (size_t{number} - 1) * kPage; };

  // 5000 bytes ends partway through a page; the half-size case is rounded down to whole pages; 100
  // bytes is shorter than page 1 itself.
  cases.push_back({"truncated mid-page", "basic.vor", basic.substr(0, 5000), ""});
  cases.push_back({"truncated to half", "large.vor", large.substr(0, large.size() / 2 / kPage * kPage), ""});
  cases.push_back({"truncated to page 1", "basic.vor", basic.substr(0, kPage), ""});
  cases.push_back({"truncated into the header", "basic.vor", basic.substr(0, 100), ""});

  std::mt19937 random(11);
  // Takes the file by value and overwrites one whole page of the copy with random bytes.
  auto garbage = [&](std::string bytes, uint32_t number) {
    for (size_t i = 0; i < kPage; ++i) bytes[page_at(number) + i] = static_cast<char>(random());
    return bytes;
  };
  cases.push_back({"garbage root page", "large.vor", garbage(large, 2), ""});
  cases.push_back({"garbage interior child", "large.vor", garbage(large, root.right), ""});
  cases.push_back({"garbage leaf page", "large.vor", garbage(large, leaf->number), ""});
  cases.push_back({"garbage overflow page", "large.vor", garbage(large, overflow), ""});
  std::string mark = basic;
  // Byte 48 of page 1 holds the byte-order mark.
  mark[48] ^= 0x5a;
  cases.push_back({"byte-order mark", "basic.vor", mark, ""});

  std::string self_loop = large;
  // An overflow page's first 4 bytes name the next page, so writing its own number makes the chain
  // loop.
  WriteU32(self_loop, page_at(overflow), overflow);
  cases.push_back({"overflow page pointing at itself", "large.vor", self_loop, ""});
  std::string into_tree = large;
  WriteU32(into_tree, page_at(overflow), 2);
  cases.push_back({"overflow chain running into the root", "large.vor", into_tree, ""});
  std::string short_chain = large;
  // Offset 248 = 12 + 236 is the cell's first overflow link; zeroing it leaves the payload without
  // its remaining bytes.
  WriteU32(short_chain, page_at(overflow_page->number) + overflow_cell + 248, 0);
  cases.push_back({"overflow chain missing", "large.vor", short_chain, ""});

  std::string tree_loop = large;
  // The first 4 bytes of the root's right child are that page's right pointer, now aimed back at
  // page 2.
  WriteU32(tree_loop, page_at(root.right), 2);
  cases.push_back({"child pointing back at the root", "large.vor", tree_loop, ""});
  std::string shared_child = large;
  // A cell's first 4 bytes are its left child, so the first cell now names the same child as the
  // second.
  WriteU32(shared_child, page_at(2) + root.cell_offsets[0], root.children[1]);
  cases.push_back({"two cells sharing a child", "large.vor", shared_child, ""});
  std::string cell_loop = large;
  const uint32_t last_cell = leaf->cell_offsets.back();
  // Bytes 6-7 of the last cell hold its next-cell offset, written little-endian as the first
  // cell's offset, so the cell list cycles.
  cell_loop[page_at(leaf->number) + last_cell + 6] = static_cast<char>(leaf->cell_offsets[0] & 0xff);
  cell_loop[page_at(leaf->number) + last_cell + 7] = static_cast<char>(leaf->cell_offsets[0] >> 8);
  cases.push_back({"cell list coming back on itself", "large.vor", cell_loop, ""});
  std::string cell_outside = large;
  // Sets the first-cell offset to 0x03fc = 1020, leaving 4 bytes on the page where a cell needs a
  // 12-byte header.
  cell_outside[page_at(leaf->number) + 4] = static_cast<char>(0xfc);
  cell_outside[page_at(leaf->number) + 5] = static_cast<char>(0x03);
  cases.push_back({"cell past the page end", "large.vor", cell_outside, ""});
  std::string swapped = large;
  WriteU32(swapped, page_at(2) + root.cell_offsets[0], root.children[1]);
  WriteU32(swapped, page_at(2) + root.cell_offsets[1], root.children[0]);
  cases.push_back({"children out of key order", "large.vor", swapped, ""});
  std::string huge_key = basic;
  const legacy_test::TreePage basic_root = legacy_test::DescribeTree(basic).front();
  // Byte 8 is the key length's high byte, so the key becomes at least 0xff0000 = 16711680 bytes
  // long.
  huge_key[page_at(2) + basic_root.cell_offsets[0] + 8] = static_cast<char>(0xff);
  cases.push_back({"key length past the file", "basic.vor", huge_key, ""});

  std::string wrong_magic = journal;
  // Byte 7 is the format byte.
  wrong_magic[7] = 0x00;
  cases.push_back({"journal of another format", "interrupted.vor",
                   ReadFile(FixturePath("interrupted.vor")), wrong_magic});
  // Page numbers and checksums intact, the pages themselves garbage.
  std::string garbage_pages = journal;
  // Steps over the 20-byte header and then each 4 + 1024 + 4-byte record, randomizing only the
  // page bytes.
  for (size_t at = 20; at + 4 + kPage + 4 <= garbage_pages.size(); at += 4 + kPage + 4) {
    for (size_t i = 0; i < kPage; ++i) garbage_pages[at + 4 + i] = static_cast<char>(random());
  }
  cases.push_back({"journal of garbage pages", "interrupted.vor",
                   ReadFile(FixturePath("interrupted.vor")), garbage_pages});
  std::string too_big = journal;
  // WriteU32 is little-endian, so the big-endian field reads as 0x00001000 = 4096 pages.
  WriteU32(too_big, 16, 0x00100000);  // original size in pages, beyond file and journal
  cases.push_back({"journal claiming pages nobody holds", "interrupted.vor",
                   ReadFile(FixturePath("interrupted.vor")), too_big});
  return cases;
}

TEST(LegacyStoreReaderTest, DamagedImagesAreMalformed) {
  for (const Damage& damage : DamagedCopies()) {
    // Every damaged case, with or without a journal, must fail as a malformed image (code 11).
    EXPECT_EQ(CodeOf([&] { Read(damage.file, damage.journal); }), 11) << damage.name;
  }
}

// Checks the exception type and message text as well as the code.
TEST(LegacyStoreReaderTest, TheFailureIsTheMalformedImage) {
  try {
    Read(ReadFile(FixturePath("basic.vor")).substr(0, 5000));
    FAIL() << "no failure";
  } catch (const DatabaseException& failure) {
    EXPECT_EQ(failure.code(), 11);
    EXPECT_EQ(failure.GetMessageText(), "The database disk image is malformed");
  }
}

// ---- Opening moves the file ----

class LegacyStoreMoveTest : public testing::Test {
 protected:
  // Names a file inside this test's scratch folder.
  std::string Path(const std::string& name) const { return scratch_.File(name); }
  ScratchFolder scratch_;
};

bool IsCurrentFormat(const std::string& path) {
  // Rfind at position 0 tests only for the prefix.
  return ReadFile(path).rfind("SQLite format 3", 0) == 0;
}

TEST_F(LegacyStoreMoveTest, EachFixtureMovesOnceAndKeepsItsOriginalBytes) {
  for (const std::string name : {"basic", "large", "interrupted"}) {
    SCOPED_TRACE(name);
    const std::string path = CopyFixture(name + ".vor", scratch_.path());
    // Records whether the copy has a journal beside it, which decides whether a kept journal must
    // appear.
    const bool journal = Exists(path + "-journal");
    {
      // The scope closes the store before the files on disk are checked.
      SQLiteDatabaseManager db;
      db.Open(path.c_str());
      EXPECT_EQ(LinesOfStore(db), ReadManifest(name + ".manifest"));
    }
    EXPECT_TRUE(IsCurrentFormat(path));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The new file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(ReadFile(path + kKept) == ReadFile(FixturePath(name + ".vor")));
    EXPECT_EQ(Exists(path + kKept + "-journal"), journal);
    if (journal) {
      EXPECT_TRUE(ReadFile(path + kKept + "-journal") == ReadFile(FixturePath(name + ".vor-journal")));
    }
    // Whatever journal now sits beside the store must not be in the original format.
    EXPECT_FALSE(LegacyStoreReader::HasJournalMagic(ReadFile(path + "-journal").data(),
                                                    ReadFile(path + "-journal").size()));
    EXPECT_FALSE(Exists(path + ".migrating"));

    // A second open finds the current format: nothing moves again.
    const std::vector<std::string> names = FolderNames(scratch_.path());
    SQLiteDatabaseManager again;
    again.Open(path.c_str());
    EXPECT_EQ(LinesOfStore(again), ReadManifest(name + ".manifest"));
    EXPECT_EQ(FolderNames(scratch_.path()), names);
  }
}

TEST_F(LegacyStoreMoveTest, DamagedCopiesFailWithCode11AndChangeNothing) {
  for (const Damage& damage : DamagedCopies()) {
    SCOPED_TRACE(damage.name);
    const std::string path = Path("damaged.vor");
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    WriteFile(path, damage.file);
    if (!damage.journal.empty()) WriteFile(path + "-journal", damage.journal);
    // The listing taken before opening must match afterwards: a failed open leaves no new or
    // removed names.
    const std::vector<std::string> names = FolderNames(scratch_.path());
    SQLiteDatabaseManager db;
    const int code = CodeOf([&] { db.Open(path.c_str()); });
    EXPECT_EQ(code, 11);
    EXPECT_TRUE(ReadFile(path) == damage.file);
    if (!damage.journal.empty()) {
      EXPECT_TRUE(ReadFile(path + "-journal") == damage.journal);
    }
    EXPECT_EQ(FolderNames(scratch_.path()), names);
  }
}

TEST_F(LegacyStoreMoveTest, AMoveThatCannotFinishLeavesTheOriginalAlone) {
  const std::string original = ReadFile(FixturePath("interrupted.vor"));
  const std::string journal = ReadFile(FixturePath("interrupted.vor-journal"));
  struct Obstacle {
    const char* name;
    const char* suffix;
  };
  // Something that is not ours where the move must write: the new file's name, or the name
  // the original is to be kept under.
  for (const Obstacle& obstacle : {Obstacle{"folder at the new name", ".migrating"},
                                   Obstacle{"other file at the kept name", kKept},
                                   Obstacle{"other file at the kept journal name", ".sqlite2-original-journal"}}) {
    SCOPED_TRACE(obstacle.name);
    // A fresh folder per obstacle keeps blockers from earlier cases out of the way.
    ScratchFolder folder;
    const std::string path = CopyFixture("interrupted.vor", folder.path());
    const std::string blocker = path + obstacle.suffix;
    if (std::string(obstacle.suffix) == ".migrating") {
      // A non-empty folder at the new file's name, holding one file.
      ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
      WriteFile(blocker + "/inside", "x");
    } else {
      WriteFile(blocker, "someone else's file");
    }
    const std::vector<std::string> names = FolderNames(folder.path());
    SQLiteDatabaseManager db;
    // Each obstacle must stop the move with code 31, leaving the original, its journal and the
    // folder listing as they were.
    EXPECT_EQ(CodeOf([&] { db.Open(path.c_str()); }), 31);
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_TRUE(ReadFile(path + "-journal") == journal);
    EXPECT_EQ(FolderNames(folder.path()), names);
  }
}

TEST_F(LegacyStoreMoveTest, AMoveCutOffPartWayFinishesAtTheNextOpen) {
  // Cut off after the original was kept, before the rename: the kept names are the same
  // files, and the next open completes the move.
  {
    const std::string path = CopyFixture("interrupted.vor", scratch_.path());
    // Hard links make the kept names the very same files as the originals, as after the keep step.
    ASSERT_EQ(::link((path + "-journal").c_str(), (path + kKept + "-journal").c_str()), 0);
    ASSERT_EQ(::link(path.c_str(), (path + kKept).c_str()), 0);
    // A partial file left at the temporary name; the next open must not leave it behind.
    WriteFile(path + ".migrating", "half a file");
    SQLiteDatabaseManager db;
    db.Open(path.c_str());
    EXPECT_EQ(LinesOfStore(db), ReadManifest("interrupted.manifest"));
    EXPECT_TRUE(ReadFile(path + kKept) == ReadFile(FixturePath("interrupted.vor")));
    EXPECT_FALSE(Exists(path + ".migrating"));
  }
  // Cut off after the rename, before the original's journal left: the next open sets it
  // aside (it is the kept journal already) instead of leaving it beside the new store.
  ScratchFolder folder;
  const std::string path = CopyFixture("interrupted.vor", folder.path());
  {
    SQLiteDatabaseManager db;
    db.Open(path.c_str());
  }
  ::unlink((path + "-journal").c_str());
  ASSERT_EQ(::link((path + kKept + "-journal").c_str(), (path + "-journal").c_str()), 0);
  SQLiteDatabaseManager db;
  db.Open(path.c_str());
  EXPECT_EQ(LinesOfStore(db), ReadManifest("interrupted.manifest"));
  // The original-format journal must no longer sit beside the new store.
  EXPECT_FALSE(LegacyStoreReader::HasJournalMagic(ReadFile(path + "-journal").data(),
                                                  ReadFile(path + "-journal").size()));
  EXPECT_TRUE(ReadFile(path + kKept + "-journal") == ReadFile(FixturePath("interrupted.vor-journal")));
}

TEST_F(LegacyStoreMoveTest, ALinkToTheStoreMovesTheFileItNames) {
  const std::string path = CopyFixture("basic.vor", scratch_.path());
  const std::string link = Path("link.vor");
  // Open goes through a symlink to the copy.
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  SQLiteDatabaseManager db;
  db.Open(link.c_str());
  EXPECT_EQ(LinesOfStore(db), ReadManifest("basic.manifest"));
  struct stat info;
  // Lstat examines the link itself, which must still be a link after the move.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(IsCurrentFormat(path));
  // The kept original lies beside the link's target, not beside the link.
  EXPECT_TRUE(Exists(path + kKept));
}

TEST_F(LegacyStoreMoveTest, OpenersAtTheSameTimeMoveTheFileOnce) {
  const std::string path = CopyFixture("large.vor", scratch_.path());
  std::vector<std::thread> openers;
  std::vector<std::vector<ManifestLine>> seen(4);
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot of seen, and all threads are joined before the results
    // are read.
    openers.emplace_back([&, i] {
      SQLiteDatabaseManager db;
      db.Open(path.c_str());
      seen[i] = LinesOfStore(db);
    });
  }
  for (std::thread& opener : openers) opener.join();
  for (const auto& lines : seen) EXPECT_EQ(lines, ReadManifest("large.manifest"));
  EXPECT_TRUE(ReadFile(path + kKept) == ReadFile(FixturePath("large.vor")));
  // Moved once: one kept original in the folder, whatever the openers raced for.
  int kept_copies = 0;
  // Any name containing the suffix counts, the kept journal's name included, so a count of 1 also
  // means no kept journal sits beside the kept file.
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
    if (entry.path().filename().string().find(kKept) != std::string::npos) ++kept_copies;
  }
  EXPECT_EQ(kept_copies, 1);
}

}  // namespace
