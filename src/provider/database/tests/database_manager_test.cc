// The store file layer on real SQLite files: life of a file, record operations, key order and
// prefix scans, failure codes, crash safety under SIGKILL and two writing processes.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "gtest/gtest.h"
#include "provider/database/sqlite_database_manager.h"
#include "scratch_folder.h"

namespace {

// Takes the view's size, so keys with embedded zero bytes such as "K\0\xff" keep all their bytes.
SecureBuffer Bytes(std::string_view text) { return SecureBuffer(text.data(), text.size()); }

// Raw bytes of the whole file; used to show that a refused call left a file's contents unchanged.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `body` and returns the failure it raised (code, function name), or fails the test.
struct Failure {
  // Stays -1 when nothing was raised, so a later check of the code against any real code also
  // fails; facility tells the store's own codes (VorException) from the database layer's
  // (DatabaseException).
  int32_t code = -1;
  uint32_t facility = 0;
  std::string function;
  std::string text;
};
template <typename Body>
Failure FailureOf(Body&& body) {
  // Only ComException is caught; any other exception leaves the test and fails it.
  try {
    body();
  } catch (const ComException& failure) {
    return {failure.code(), failure.GetFacility(), failure.function_name().ToString(),
            failure.GetMessageText()};
  }
  ADD_FAILURE() << "no failure raised";
  return {};
}

// The lambda always returns true, so the result is the whole prefix range in the order the store
// visits it.
std::vector<std::string> ScanKeys(DatabaseManager& db, std::string_view prefix) {
  std::vector<std::string> keys;
  db.ScanWith(Bytes(prefix), [&](const SecureBuffer& key, const SecureBuffer&) {
    keys.push_back(key.ToString());
    return true;
  });
  return keys;
}

class DatabaseManagerTest : public testing::Test {
 protected:
  // A fresh scratch folder per test; the file does not exist until Create.
  std::string StorePath() const { return scratch_.File("store.db"); }
  ScratchFolder scratch_;
};

// The file must be owner read/write only (0600), and Exists must match whole keys: a key's prefix
// ("Ake") or extension ("Akeyy") is not found.
TEST_F(DatabaseManagerTest, CreateMakesAnOwnerOnlyFileThatReopensWithItsRecords) {
  {
    SQLiteDatabaseManager db;
    db.Create(StorePath().c_str());
    EXPECT_EQ(db.GetPath().ToString(), StorePath());
    db.Insert(Bytes("Akey"), Bytes("value"));
    db.Insert(Bytes(std::string("K\0\xff", 3)), Bytes(std::string("\0binary\0", 8)));
    db.Close();
  }
  struct stat info;
  ASSERT_EQ(::stat(StorePath().c_str(), &info), 0);
  // The 0777 mask keeps only permission bits, dropping the file-type bits of st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  SQLiteDatabaseManager db;
  db.Open(StorePath().c_str());
  EXPECT_EQ(db.Get(Bytes("Akey")).ToString(), "value");
  EXPECT_EQ(db.Get(Bytes(std::string("K\0\xff", 3))).ToString(), std::string("\0binary\0", 8));
  EXPECT_TRUE(db.Exists(Bytes("Akey")));
  EXPECT_FALSE(db.Exists(Bytes("Ake")));
  EXPECT_FALSE(db.Exists(Bytes("Akeyy")));
}

// A second Insert replaces the first record (the scan still finds one "L" key); a missing key
// fails Delete and Get with kVorNotFound in the store's own facility.
TEST_F(DatabaseManagerTest, InsertReplacesAndDeleteRemoves) {
  SQLiteDatabaseManager db;
  db.Create(StorePath().c_str());
  db.Insert(Bytes("L/CN=Issuer"), Bytes("first"));
  db.Insert(Bytes("L/CN=Issuer"), Bytes("second"));
  EXPECT_EQ(db.Get(Bytes("L/CN=Issuer")).ToString(), "second");
  EXPECT_EQ(ScanKeys(db, "L").size(), 1u);
  // Empty data is still a record: Exists is true and Get returns an empty buffer instead of
  // failing.
  db.Insert(Bytes("E"), Bytes(""));
  EXPECT_TRUE(db.Exists(Bytes("E")));
  EXPECT_TRUE(db.Get(Bytes("E")).empty());

  db.Delete(Bytes("L/CN=Issuer"));
  EXPECT_FALSE(db.Exists(Bytes("L/CN=Issuer")));
  const Failure again = FailureOf([&] { db.Delete(Bytes("L/CN=Issuer")); });
  EXPECT_EQ(again.code, kVorNotFound);
  EXPECT_EQ(again.facility, VorException::kFacility);
  const Failure get = FailureOf([&] { db.Get(Bytes("missing")); });
  EXPECT_EQ(get.code, kVorNotFound);
  EXPECT_EQ(get.text, "Not Found");
}

// Any existing name is refused, including a folder and a symlink whose target is missing; Create
// must not follow that link to make its target, nor leave a journal.
TEST_F(DatabaseManagerTest, CreateOnAnExistingPathFailsAndLeavesItUntouched) {
  const std::string file = scratch_.File("existing");
  { std::ofstream(file, std::ios::binary) << "not a store"; }
  const std::string folder = scratch_.File("folder");
  std::filesystem::create_directory(folder);
  const std::string dangling = scratch_.File("dangling");
  ASSERT_EQ(::symlink(scratch_.File("nowhere").c_str(), dangling.c_str()), 0);

  for (const std::string& path : {file, folder, dangling}) {
    SCOPED_TRACE(path);
    SQLiteDatabaseManager db;
    const Failure failure = FailureOf([&] { db.Create(path.c_str()); });
    EXPECT_EQ(failure.code, kVorStoreExists);
    EXPECT_EQ(failure.text, "STORE or FILE exists");
  }
  EXPECT_EQ(ReadWholeFile(file), "not a store");
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("nowhere")));
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
}

// Open never creates: the scratch folder stays empty, with no store and no journal.
TEST_F(DatabaseManagerTest, OpenOfAMissingFileFailsAndCreatesNothing) {
  SQLiteDatabaseManager db;
  const Failure failure = FailureOf([&] { db.Open(StorePath().c_str()); });
  EXPECT_EQ(failure.code, kVorStoreMissing);
  EXPECT_EQ(failure.text, "STORE does not exist");
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

TEST_F(DatabaseManagerTest, PathsOfMoreThan1023BytesAreRefused) {
  // Build a real folder chain so that a 1023-byte path is a usable one.
  std::string folder = scratch_.path();
  const std::string segment(200, 'd');
  // Adds 200-byte segments while one more, its slash and a 20-byte file name still fit. With a
  // 40-byte scratch path the folder ends at 844 bytes and the name is padded with 178 'f's to
  // reach 1023.
  while (folder.size() + 1 + segment.size() + 1 + 20 < DatabaseManager::kMaxPathLength) {
    folder += "/" + segment;
  }
  std::filesystem::create_directories(folder);
  std::string longest = folder + "/";
  longest += std::string(DatabaseManager::kMaxPathLength - longest.size(), 'f');
  ASSERT_EQ(longest.size(), 1023u);

  SQLiteDatabaseManager accepted;
  accepted.Create(longest.c_str());
  accepted.Insert(Bytes("A"), Bytes("1"));
  EXPECT_EQ(accepted.Get(Bytes("A")).ToString(), "1");

  // One byte over the limit: both Create and Open refuse it with kVorArgumentInvalid and nothing
  // appears at that path.
  const std::string tooLong = longest + "g";
  for (bool create : {true, false}) {
    SQLiteDatabaseManager db;
    const Failure failure = FailureOf([&] {
      if (create) {
        db.Create(tooLong.c_str());
      } else {
        db.Open(tooLong.c_str());
      }
    });
    EXPECT_EQ(failure.code, kVorArgumentInvalid);
  }
  EXPECT_FALSE(std::filesystem::exists(tooLong));

  SQLiteDatabaseManager db;
  // A null path has its own code, apart from an invalid one.
  EXPECT_EQ(FailureOf([&] { db.Open(nullptr); }).code, kVorArgumentNull);
}

// Without Create or Open, record calls fail with kVorArgumentInvalid; Close with nothing open must
// not throw.
TEST_F(DatabaseManagerTest, OperationsWithoutAnOpenFileFailCleanly) {
  SQLiteDatabaseManager db;
  EXPECT_EQ(FailureOf([&] { db.Insert(Bytes("A"), Bytes("1")); }).code, kVorArgumentInvalid);
  EXPECT_EQ(FailureOf([&] { db.Get(Bytes("A")); }).code, kVorArgumentInvalid);
  db.Close();  // nothing open: no effect
}

// 4096 'x' bytes carry no SQLite header: the refusal comes from the database layer as
// SQLITE_NOTADB, and the file keeps its bytes.
TEST_F(DatabaseManagerTest, AFileThatIsNotAStoreIsRefusedWithADatabaseFailure) {
  const std::string file = scratch_.File("garbage");
  const std::string garbage(4096, 'x');
  { std::ofstream(file, std::ios::binary) << garbage; }
  SQLiteDatabaseManager db;
  const Failure failure = FailureOf([&] { db.Open(file.c_str()); });
  EXPECT_EQ(failure.facility, DatabaseException::kFacility);
  EXPECT_EQ(failure.code, SQLITE_NOTADB);
  EXPECT_EQ(failure.text, "Unknown Error");
  EXPECT_EQ(ReadWholeFile(file), garbage);
}

// 26 is SQLITE_NOTADB, which is why the garbage file above reports "Unknown Error"; codes without
// their own text fall back to it.
TEST(DatabaseResultText, KeepsTheStoreFileTexts) {
  const std::vector<std::pair<int, std::string>> table = {
      {0, "Successful result"},
      {1, "Missing database"},
      {5, "The database file is locked"},
      {8, "The database (file) does not have write access"},
      {11, "The database disk image is malformed"},
      {14, "Unable to create/open the database file"},
      {23, "Authorization denied"},
      {4, "Unknown Error"},
      {26, "Unknown Error"},
  };
  for (const auto& [code, text] : table) {
    EXPECT_EQ(SQLiteDatabaseManager::ResultText(code), text) << code;
  }
}

class DatabaseScanTest : public DatabaseManagerTest {
 protected:
  void SetUp() override {
    db_.Create(StorePath().c_str());
    // Inserted out of order, so any order a scan shows must come from the store.
    for (const char* key : {"AName", "Cb", "Ca", "KModulus", "C", "D"}) {
      db_.Insert(Bytes(key), Bytes(std::string("data of ") + key));
    }
  }
  SQLiteDatabaseManager db_;
};

TEST_F(DatabaseScanTest, VisitsExactlyThePrefixInKeyOrder) {
  struct Case {
    std::string prefix;
    std::vector<std::string> keys;
  };
  // "C" matches a key equal to itself and visits it first; "B" lies between "AName" and "C", and
  // "Z" past all keys, so both visit nothing; the empty prefix visits every key.
  const std::vector<Case> cases = {
      {"C", {"C", "Ca", "Cb"}},
      {"Ca", {"Ca"}},
      {"K", {"KModulus"}},
      {"Z", {}},
      {"B", {}},
      {"", {"AName", "C", "Ca", "Cb", "D", "KModulus"}},
      {"Cab", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanKeys(db_, c.prefix), c.keys) << "prefix " << c.prefix;
  }
}

// "X\0" must sort after "X" and before "X\xff", so a zero byte ends no key and bytes compare
// unsigned; "Y", just past the range, must not be visited.
TEST_F(DatabaseScanTest, OrdersBytewiseWithTheShorterKeyFirst) {
  db_.Insert(Bytes(std::string("X\xff\xff", 3)), Bytes("1"));
  db_.Insert(Bytes(std::string("X\xff", 2)), Bytes("2"));
  db_.Insert(Bytes(std::string("X\x00", 2)), Bytes("3"));
  db_.Insert(Bytes("X"), Bytes("4"));
  db_.Insert(Bytes(std::string("Y", 1)), Bytes("5"));
  const std::vector<std::string> expected = {"X", std::string("X\x00", 2), std::string("X\xff", 2),
                                             std::string("X\xff\xff", 3)};
  EXPECT_EQ(ScanKeys(db_, "X"), expected);
  // A prefix ending in 0xff, whose range end cannot be made by raising its last byte.
  EXPECT_EQ(ScanKeys(db_, std::string("X\xff", 2)),
            (std::vector<std::string>{std::string("X\xff", 2), std::string("X\xff\xff", 3)}));
}

TEST_F(DatabaseScanTest, StopsWhenTheVisitorSaysSo) {
  std::vector<std::string> seen;
  db_.ScanWith(Bytes("C"), [&](const SecureBuffer& key, const SecureBuffer& data) {
    seen.push_back(key.ToString());
    EXPECT_EQ(data.ToString(), "data of " + key.ToString());
    // The first call sees size 1 and continues; the second sees 2 and stops, so "Cb" is never
    // visited.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"C", "Ca"}));
}

// Writes many records in one transaction straight through SQLite (each durable write of the
// manager costs a disk flush, which would make large fixtures slow).
void BulkInsert(const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& records) {
  sqlite3* db = nullptr;
  // A second connection beside the manager's, with one transaction so 700 rows cost one commit.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "INSERT INTO records(key, data) VALUES(?1, ?2)", -1, &insert, nullptr),
      SQLITE_OK);
  for (const auto& [key, data] : records) {
    // SQLITE_STATIC is enough because each key and data string outlives the step that reads it.
    sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // Reset lets the same statement be stepped again with the next bindings.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(DatabaseScanTest, WalksLongRangesAndLetsTheVisitorWrite) {
  // More records than one read-ahead batch, so the walk resumes after the last key it saw.
  constexpr int kRecords = 700;
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < kRecords; ++i) {
    char key[16];
    std::snprintf(key, sizeof(key), "R%05d", i);
    records.emplace_back(key, std::to_string(i));
  }
  // Committed through the second connection while db_ holds the file open; the scan starts after
  // the commit, so it sees every record.
  BulkInsert(StorePath(), records);

  // Every 100th record is moved to an "M" record: reads and writes during the walk.
  int visited = 0;
  db_.ScanWith(Bytes("R"), [&](const SecureBuffer& key, const SecureBuffer& data) {
    // Data equals the visit count, so records must come in order, none skipped or repeated,
    // despite writes during the walk.
    EXPECT_EQ(data.ToString(), std::to_string(visited));
    if (visited % 100 == 0) {
      // Indexes 0, 100, ..., 600 move: seven records, leaving 693 "R" keys; "M" keys lie outside
      // the "R" range, so the walk never meets them.
      db_.Insert(Bytes("M" + key.ToString().substr(1)), data);
      db_.Delete(key);
    }
    ++visited;
    return true;
  });
  EXPECT_EQ(visited, kRecords);
  EXPECT_EQ(ScanKeys(db_, "R").size(), static_cast<size_t>(kRecords - 7));
  db_.Close();
  // The writes made inside the walk were committed as they happened.
  SQLiteDatabaseManager reopened;
  reopened.Open(StorePath().c_str());
  EXPECT_EQ(ScanKeys(reopened, "M").size(), 7u);
  EXPECT_EQ(reopened.Get(Bytes("M00600")).ToString(), "600");
  EXPECT_FALSE(reopened.Exists(Bytes("R00600")));
  EXPECT_TRUE(reopened.Exists(Bytes("R00601")));
}

TEST_F(DatabaseManagerTest, ThreadsSharingOneManagerAreSerialised) {
  SQLiteDatabaseManager db;
  db.Create(StorePath().c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads of 25 distinct keys each give 100 records; each thread reads back its own write
    // at once.
    threads.emplace_back([&db, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string key = "T" + std::to_string(t) + "-" + std::to_string(i);
        db.Insert(Bytes(key), Bytes(key));
        EXPECT_EQ(db.Get(Bytes(key)).ToString(), key);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ScanKeys(db, "T").size(), 100u);
}

// ---- Several processes ----

std::string IntegrityCheck(const std::string& path) {
  // Opens read-only straight through SQLite; "ok" is the first row for a sound file, and "cannot
  // open" is returned when the open fails.
  sqlite3* db = nullptr;
  std::string answer = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

std::string WriterKey(int writer, int index) {
  // WriterKey(3, 12) is "W3-12"; the writer number keeps writers from replacing each other's
  // records.
  return "W" + std::to_string(writer) + "-" + std::to_string(index);
}

// In a child process: writes records of `writer` one by one and reports each index on `ack`
// once its Insert has returned. Exits 0 after `count` records, 5 when the file stayed locked,
// 1 on any other failure. Never returns.
[[noreturn]] void RunWriter(const std::string& path, int writer, int count, int ack) {
  int status = 0;
  try {
    SQLiteDatabaseManager db;
    db.Open(path.c_str());
    // A negative count writes until the process is killed.
    for (int i = 0; count < 0 || i < count; ++i) {
      // Data length is 100 + i % 50, so record 0 holds exactly 100 bytes, which the SIGKILL test
      // checks.
      db.Insert(Bytes(WriterKey(writer, i)), Bytes(std::string(100 + i % 50, 'a' + i % 26)));
      // The index is sent only after Insert has returned; a failed pipe write ends the loop with
      // status 0.
      if (::write(ack, &i, sizeof(i)) != sizeof(i)) break;
    }
  } catch (const DatabaseException& failure) {
    // Code 5 is a lock still held by the other process after busy_timeout_ms.
    status = failure.code() == 5 ? 5 : 1;
  } catch (...) {
    status = 1;
  }
  ::_exit(status);
}

// Reads every index acknowledged on `fd` until the writer side is closed.
std::vector<int> ReadAcks(int fd) {
  std::vector<int> acks;
  // read returns 0 once every write end is closed; the parent closes its copy so the end comes
  // when the child dies.
  int index = 0;
  while (::read(fd, &index, sizeof(index)) == sizeof(index)) acks.push_back(index);
  return acks;
}

TEST_F(DatabaseManagerTest, EveryAcknowledgedWriteSurvivesSigkill) {
  {
    SQLiteDatabaseManager db;
    db.Create(StorePath().c_str());
  }
  // A fixed seed makes the kill delays, 1 to 150 ms, repeat from run to run.
  std::mt19937 random(20241212);
  std::uniform_int_distribution<int> delay_us(1000, 150000);
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      RunWriter(StorePath(), round, -1, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An endless writer only exits by itself on a failure, which would leave nothing to test.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself in round " << round;
    const std::vector<int> acks = ReadAcks(pipe_fds[0]);
    ::close(pipe_fds[0]);

    SQLiteDatabaseManager db;
    // SQLite rolls back a transaction cut off mid-write from its journal when the file is next
    // read.
    db.Open(StorePath().c_str());
    for (int index : acks) {
      ASSERT_TRUE(db.Exists(Bytes(WriterKey(round, index))))
          << "round " << round << " lost acknowledged record " << index;
    }
    if (!acks.empty()) {
      // Record 0 must have kept all of its data, not just its key.
      EXPECT_EQ(db.Get(Bytes(WriterKey(round, 0))).size(), 100u);
    }
  }
  EXPECT_EQ(IntegrityCheck(StorePath()), "ok");
}

TEST_F(DatabaseManagerTest, TwoProcessesWritingAtOnceNeitherCorruptsTheFile) {
  {
    SQLiteDatabaseManager db;
    db.Create(StorePath().c_str());
  }
  constexpr int kRecords = 150;
  int pipes[2][2];
  pid_t children[2];
  for (int writer = 0; writer < 2; ++writer) {
    ASSERT_EQ(::pipe(pipes[writer]), 0);
    children[writer] = ::fork();
    ASSERT_GE(children[writer], 0);
    if (children[writer] == 0) {
      ::close(pipes[writer][0]);
      RunWriter(StorePath(), writer, kRecords, pipes[writer][1]);
    }
    ::close(pipes[writer][1]);
  }
  // A third connection on the file while both writers run.
  SQLiteDatabaseManager db;
  db.Open(StorePath().c_str());
  for (int writer = 0; writer < 2; ++writer) {
    // Acks are read to the end before waiting for the child.
    const std::vector<int> acks = ReadAcks(pipes[writer][0]);
    ::close(pipes[writer][0]);
    int status = 0;
    ::waitpid(children[writer], &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    // Exit 5 is allowed: a writer that gave up on the lock must still find every record it
    // acknowledged in the file.
    EXPECT_TRUE(code == 0 || code == 5) << "writer " << writer << " exit " << code;
    if (code == 0) {
      EXPECT_EQ(acks.size(), static_cast<size_t>(kRecords));
    }
    for (int index : acks) {
      EXPECT_TRUE(db.Exists(Bytes(WriterKey(writer, index)))) << writer << "/" << index;
    }
  }
  EXPECT_EQ(IntegrityCheck(StorePath()), "ok");
}

}  // namespace
