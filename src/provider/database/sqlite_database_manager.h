// DatabaseManager on an SQLite 3 file holding one table
//   records(key BLOB PRIMARY KEY, data BLOB) WITHOUT ROWID
// whose B-tree keeps the records in the store's key order (memcmp, shorter first).
//
// Durability: a rollback journal beside the file (journal_mode=TRUNCATE: the journal is
// truncated and synced to commit, which is durable with synchronous=FULL, unlike a plain
// delete of the journal) and synchronous=FULL. Between processes SQLite's file locks apply;
// a writer that finds the file locked waits up to busy_timeout_ms before failing with
// code 5 ("The database file is locked").
//
// Open moves a store file of the original format to this format first (legacy_store_migration.h).
//
// One object per open file; thread-safe through its recursive lock.
#ifndef VOR_PROVIDER_DATABASE_SQLITE_DATABASE_MANAGER_H_
#define VOR_PROVIDER_DATABASE_SQLITE_DATABASE_MANAGER_H_

#include <mutex>
#include <vector>

#include "provider/database/database_manager.h"

struct sqlite3;
struct sqlite3_stmt;

class SQLiteDatabaseManager final : public DatabaseManager {
 public:
  // How long a call waits for another process's lock before failing with code 5.
  static constexpr int kDefaultBusyTimeoutMs = 10000;

  explicit SQLiteDatabaseManager(int busy_timeout_ms = kDefaultBusyTimeoutMs);
  ~SQLiteDatabaseManager() override;

  SQLiteDatabaseManager(const SQLiteDatabaseManager&) = delete;
  SQLiteDatabaseManager& operator=(const SQLiteDatabaseManager&) = delete;

  void Create(const char* path) override;
  void Open(const char* path) override;
  void Close() override;
  void Insert(const SecureBuffer& key, const SecureBuffer& data) override;
  bool Exists(const SecureBuffer& key) override;
  SecureBuffer Get(const SecureBuffer& key) override;
  void Scan(const SecureBuffer& prefix, RecordVisitor& visitor) override;
  void Delete(const SecureBuffer& key) override;
  const SecureBuffer& GetPath() const override { return path_; }

  // Writes all `records` in one transaction, committed and durable when the call returns;
  // nothing is written when it fails. For bulk loads such as moving a store between formats.
  void InsertAll(const std::vector<DatabaseRecord>& records);

  // Text of a database result code, as reported in DatabaseException.
  static const char* ResultText(int code);
  // Raises DatabaseException `code` (a primary result code) with its text.
  [[noreturn]] static void Raise(const char* function, const char* file, int line, int code);

 private:
  class Statement;

  void SetPath(const char* path, const char* function);
  // Opens the connection on path_ with `flags` and applies the connection settings.
  void Connect(int flags);
  void Configure();
  void CloseLocked();
  sqlite3* RequireOpen(const char* function) const;

  int busy_timeout_ms_;
  sqlite3* db_ = nullptr;
  int folder_fd_ = -1;  // the file's folder, kept open while a long path is in use
  SecureBuffer path_;
  mutable std::recursive_mutex lock_;
};

#endif  // VOR_PROVIDER_DATABASE_SQLITE_DATABASE_MANAGER_H_
