#include "provider/database/sqlite_database_manager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/exception.h"
#include "provider/database/file_steps.h"
#include "provider/database/legacy_store_migration.h"

namespace {

constexpr char kCreateTable[] =
    "CREATE TABLE records(key BLOB PRIMARY KEY, data BLOB) WITHOUT ROWID";
constexpr char kInsert[] = "INSERT OR REPLACE INTO records(key, data) VALUES(?1, ?2)";
constexpr char kSelectData[] = "SELECT data FROM records WHERE key = ?1";
constexpr char kSelectExists[] = "SELECT 1 FROM records WHERE key = ?1";
constexpr char kDelete[] = "DELETE FROM records WHERE key = ?1";
constexpr char kScanBounded[] =
    "SELECT key, data FROM records WHERE key >= ?1 AND key < ?2 ORDER BY key LIMIT ?3";
constexpr char kScanOpen[] = "SELECT key, data FROM records WHERE key >= ?1 ORDER BY key LIMIT ?2";

// Records a scan reads ahead before it hands them to the visitor. No statement is running
// while the visitor runs, so the visitor may write, and its writes commit at once.
constexpr int kScanBatch = 512;

[[noreturn]] void RaiseDatabaseError(const char* function, const char* file, int line, int rc) {
  SQLiteDatabaseManager::Raise(function, file, line, rc & 0xff);
}

#define VOR_SQLITE_CHECK(rc, function)                                        \
  do {                                                                        \
    const int vor_rc = (rc);                                                  \
    if (vor_rc != SQLITE_OK) RaiseDatabaseError(VOR_WHERE(function), vor_rc); \
  } while (0)

// The smallest key that sorts after every key beginning with `prefix`, or false when there is
// none (the prefix is empty or all 0xff bytes).
bool UpperBound(const SecureBuffer& prefix, std::vector<unsigned char>& bound) {
  bound.assign(prefix.data(), prefix.data() + prefix.size());
  while (!bound.empty() && bound.back() == 0xff) bound.pop_back();
  if (bound.empty()) return false;
  ++bound.back();
  return true;
}

// SQLite's own file layer refuses path names longer than its 512-byte buffer. A longer store
// path is opened as "/proc/self/fd/<folder fd>/<file name>" through a copy of the default file
// layer that takes such names as they are (the default one would expand the link back into
// the long name). Everything else, journal and locks included, is the default layer's.
constexpr size_t kDirectPathLimit = 480;
constexpr char kFolderRelativeVfs[] = "vor-folder-relative";
constexpr char kProcFd[] = "/proc/self/fd/";

int FullPathnameAsGiven(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  if (std::strncmp(name, kProcFd, sizeof(kProcFd) - 1) == 0) {
    if (static_cast<int>(std::strlen(name)) >= size) return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
  }
  return sqlite3_vfs_find(nullptr)->xFullPathname(vfs, name, size, out);
}

const char* FolderRelativeVfs() {
  static const char* registered = [] {
    static sqlite3_vfs vfs = *sqlite3_vfs_find(nullptr);
    vfs.zName = kFolderRelativeVfs;
    vfs.xFullPathname = FullPathnameAsGiven;
    vfs.pNext = nullptr;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kFolderRelativeVfs : nullptr;
  }();
  return registered;
}

}  // namespace

// One prepared statement, finalized when the scope ends.
class SQLiteDatabaseManager::Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    VOR_SQLITE_CHECK(sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr), "sqlite3_prepare_v2");
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindBlob(int index, const void* bytes, size_t size) {
    VOR_CHECK("DatabaseManager::Bind", size <= INT_MAX, kVorArgumentInvalid);
    // A zero-length blob must still be a blob (not NULL): give SQLite a valid pointer.
    static const unsigned char kNothing[1] = {0};
    VOR_SQLITE_CHECK(sqlite3_bind_blob(statement_, index, size > 0 ? bytes : kNothing,
                                       static_cast<int>(size), SQLITE_STATIC),
                     "sqlite3_bind_blob");
  }
  void BindBlob(int index, const SecureBuffer& bytes) {
    BindBlob(index, bytes.data(), bytes.size());
  }
  void BindInt(int index, int value) {
    VOR_SQLITE_CHECK(sqlite3_bind_int(statement_, index, value), "sqlite3_bind_int");
  }

  // Steps once: true with a row, false when done.
  bool Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseDatabaseError(VOR_WHERE("sqlite3_step"), rc);
  }
  // Ends the current run so that the statement holds no lock and can be bound again.
  void Reset() { sqlite3_reset(statement_); }
  SecureBuffer ColumnBlob(int column) {
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return SecureBuffer(bytes, bytes != nullptr && size > 0 ? static_cast<size_t>(size) : 0);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

SQLiteDatabaseManager::SQLiteDatabaseManager(int busy_timeout_ms)
    : busy_timeout_ms_(busy_timeout_ms) {}

SQLiteDatabaseManager::~SQLiteDatabaseManager() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CloseLocked();
}

const char* SQLiteDatabaseManager::ResultText(int code) {
  switch (code) {
    case 0:
      return "Successful result";
    case 1:
      return "Missing database";
    case 2:
      return "An internal logic error in SQLite";
    case 3:
      return "Access permission denied";
    case 5:
      return "The database file is locked";
    case 6:
      return "A table in the database is locked";
    case 7:
      return "Unable to obtain memory allocation";
    case 8:
      return "The database (file) does not have write access";
    case 10:
      return "Some kind of disk I/O error occurred";
    case 11:
      return "The database disk image is malformed";
    case 13:
      return "Insertion failed because database is full";
    case 14:
      return "Unable to create/open the database file";
    case 23:
      return "Authorization denied";
    default:
      return "Unknown Error";
  }
}

void SQLiteDatabaseManager::Raise(const char* function, const char* file, int line, int code) {
  throw DatabaseException(function, file, line, code, ResultText(code));
}

void SQLiteDatabaseManager::SetPath(const char* path, const char* function) {
  VOR_CHECK(function, path != nullptr, kVorArgumentNull);
  // Paths of 1024 bytes or more do not fit the store's path field.
  VOR_CHECK(function, strnlen(path, kMaxPathLength + 1) <= kMaxPathLength, kVorArgumentInvalid);
  VOR_CHECK(function, path[0] != '\0', kVorArgumentInvalid);
  VOR_CHECK(function, db_ == nullptr, kVorArgumentInvalid);
  path_ = SecureBuffer::FromText(path);
}

void SQLiteDatabaseManager::Create(const char* path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  SetPath(path, "DatabaseManager::Create");
  struct stat info;
  VOR_CHECK("DatabaseManager::Create", ::lstat(path, &info) != 0, kVorStoreExists);
  // O_EXCL: if something appears at the path after the check, it is left alone as well.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    path_.Clear();
    VOR_CHECK("DatabaseManager::Create", error != EEXIST, kVorStoreExists);
    RaiseDatabaseError(VOR_WHERE("open"), SQLITE_CANTOPEN);
  }
  ::close(fd);
  try {
    Connect(SQLITE_OPEN_READWRITE);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, kCreateTable, nullptr, nullptr, &message);
    sqlite3_free(message);
    VOR_SQLITE_CHECK(rc, "sqlite3_exec");
  } catch (...) {
    // Leave nothing behind: the file is ours, made a moment ago.
    CloseLocked();
    const std::string created = path_.ToString();
    ::unlink(created.c_str());
    ::unlink((created + "-journal").c_str());
    path_.Clear();
    throw;
  }
  SyncParentDirectory(path_.ToString());
}

void SQLiteDatabaseManager::Open(const char* path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  SetPath(path, "DatabaseManager::Open");
  struct stat info;
  if (::stat(path, &info) != 0 && errno == ENOENT) {
    path_.Clear();
    VOR_FAIL("DatabaseManager::Open", kVorStoreMissing);
  }
  try {
    // A store file of the original format is moved to this format first, once.
    LegacyStoreMigration::PrepareForOpen(path_.ToString());
    Connect(SQLITE_OPEN_READWRITE);
    // Reading the schema proves the file is a store file (and rolls back a transaction a
    // crashed writer left in the journal).
    Statement probe(db_, "SELECT 1 FROM records LIMIT 0");
    probe.Step();
  } catch (...) {
    CloseLocked();
    path_.Clear();
    throw;
  }
}

void SQLiteDatabaseManager::Connect(int flags) {
  // A relative path gets "./" in front so that no file name can be taken for a URI.
  std::string name = path_.c_str()[0] == '/' ? path_.ToString() : "./" + path_.ToString();
  const char* vfs = nullptr;
  if (name.size() > kDirectPathLimit) {
    const size_t slash = name.rfind('/');
    const std::string folder = name.substr(0, slash + 1);
    folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    vfs = FolderRelativeVfs();
    if (folder_fd_ < 0 || vfs == nullptr) {
      CloseLocked();
      RaiseDatabaseError(VOR_WHERE("sqlite3_open_v2"), SQLITE_CANTOPEN);
    }
    name = kProcFd + std::to_string(folder_fd_) + "/" + name.substr(slash + 1);
  }
  const int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, vfs);
  if (rc != SQLITE_OK) {
    CloseLocked();
    RaiseDatabaseError(VOR_WHERE("sqlite3_open_v2"), rc);
  }
  Configure();
}

void SQLiteDatabaseManager::Configure() {
  VOR_SQLITE_CHECK(sqlite3_busy_timeout(db_, busy_timeout_ms_), "sqlite3_busy_timeout");
  char* message = nullptr;
  const int rc = sqlite3_exec(db_,
                              "PRAGMA journal_mode=TRUNCATE;"
                              "PRAGMA synchronous=FULL;"
                              "PRAGMA secure_delete=ON;",
                              nullptr, nullptr, &message);
  sqlite3_free(message);
  VOR_SQLITE_CHECK(rc, "sqlite3_exec");
}

void SQLiteDatabaseManager::Close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return;
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) RaiseDatabaseError(VOR_WHERE("sqlite3_close"), rc);
  db_ = nullptr;
  CloseLocked();
}

void SQLiteDatabaseManager::CloseLocked() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

sqlite3* SQLiteDatabaseManager::RequireOpen(const char* function) const {
  VOR_CHECK(function, db_ != nullptr, kVorArgumentInvalid);
  return db_;
}

void SQLiteDatabaseManager::Insert(const SecureBuffer& key, const SecureBuffer& data) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Statement insert(RequireOpen("DatabaseManager::Insert"), kInsert);
  insert.BindBlob(1, key);
  insert.BindBlob(2, data);
  insert.Step();
}

bool SQLiteDatabaseManager::Exists(const SecureBuffer& key) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Statement select(RequireOpen("DatabaseManager::Exists"), kSelectExists);
  select.BindBlob(1, key);
  return select.Step();
}

SecureBuffer SQLiteDatabaseManager::Get(const SecureBuffer& key) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Statement select(RequireOpen("DatabaseManager::Get"), kSelectData);
  select.BindBlob(1, key);
  VOR_CHECK("DatabaseManager::Get", select.Step(), kVorNotFound);
  return select.ColumnBlob(0);
}

void SQLiteDatabaseManager::Scan(const SecureBuffer& prefix, RecordVisitor& visitor) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  sqlite3* db = RequireOpen("DatabaseManager::Scan");
  std::vector<unsigned char> bound;
  const bool bounded = UpperBound(prefix, bound);
  SecureBuffer from = prefix.Clone();
  std::vector<DatabaseRecord> batch;
  batch.reserve(kScanBatch);
  Statement select(db, bounded ? kScanBounded : kScanOpen);
  for (;;) {
    batch.clear();
    select.BindBlob(1, from);
    if (bounded) select.BindBlob(2, bound.data(), bound.size());
    select.BindInt(bounded ? 3 : 2, kScanBatch);
    while (select.Step()) batch.push_back({select.ColumnBlob(0), select.ColumnBlob(1)});
    select.Reset();
    for (const DatabaseRecord& record : batch) {
      if (!visitor.Visit(record.key, record.data)) return;
    }
    if (batch.size() < static_cast<size_t>(kScanBatch)) return;
    // The next key after the last one visited is that key followed by a zero byte.
    from = batch.back().key.Clone();
    from.Append("\0", 1);
  }
}

void SQLiteDatabaseManager::Delete(const SecureBuffer& key) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  sqlite3* db = RequireOpen("DatabaseManager::Delete");
  Statement remove(db, kDelete);
  remove.BindBlob(1, key);
  remove.Step();
  VOR_CHECK("DatabaseManager::Delete", sqlite3_changes(db) > 0, kVorNotFound);
}

void SQLiteDatabaseManager::InsertAll(const std::vector<DatabaseRecord>& records) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  sqlite3* db = RequireOpen("DatabaseManager::InsertAll");
  VOR_SQLITE_CHECK(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "sqlite3_exec");
  try {
    {
      Statement insert(db, kInsert);
      for (const DatabaseRecord& record : records) {
        insert.BindBlob(1, record.key);
        insert.BindBlob(2, record.data);
        insert.Step();
        insert.Reset();
      }
    }
    // A commit that fails (a busy reader) leaves the transaction open: it is rolled back too.
    VOR_SQLITE_CHECK(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "sqlite3_exec");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}
