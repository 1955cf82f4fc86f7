// The store file layer: one ordered key/value table of records in one file.
//
// Keys and data are raw bytes with explicit lengths. Keys are ordered bytewise, the shorter
// key first on a common prefix; inserting an existing key replaces its data.
//
// Contract of every implementation:
//  - Every operation takes the manager's lock for its whole duration. The lock is recursive,
//    so a scan's visitor may call the same manager again (read, insert or delete) from the
//    visiting thread.
//  - Every write (Insert, Delete) is its own transaction, committed and durable when the call
//    returns; no transaction stays open between operations.
//  - Failures of the file layer are DatabaseException (code = the layer's result code, function
//    name = the layer call that failed). Rule failures are VorException: 31 "STORE or FILE
//    exists" (Create on an existing path), 30 "STORE does not exist" (Open of a missing
//    path), 28 "Not Found" (Get/Delete of a missing key), 2 "Argument is not valid" (a path
//    of 1024 bytes or more, or an operation on a manager with no open file).
#ifndef VOR_PROVIDER_DATABASE_DATABASE_MANAGER_H_
#define VOR_PROVIDER_DATABASE_DATABASE_MANAGER_H_

#include <cstddef>
#include <utility>

#include "core/secure_buffer.h"

// One record: its full key (kind letter first) and its data.
struct DatabaseRecord {
  SecureBuffer key;
  SecureBuffer data;
};

// Receives the records of a prefix scan, in key order.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  // Returns true to be handed the next record, false to stop the scan.
  virtual bool Visit(const SecureBuffer& key, const SecureBuffer& data) = 0;
};

// A RecordVisitor from any callable bool(const SecureBuffer& key, const SecureBuffer& data).
template <typename Function>
class RecordVisitorOf final : public RecordVisitor {
 public:
  explicit RecordVisitorOf(Function function) : function_(std::move(function)) {}
  bool Visit(const SecureBuffer& key, const SecureBuffer& data) override {
    return function_(key, data);
  }

 private:
  Function function_;
};

class DatabaseManager {
 public:
  // Longest path accepted, in bytes (without the NUL).
  static constexpr size_t kMaxPathLength = 1023;

  virtual ~DatabaseManager() = default;

  // Creates a new, empty store file at `path` (readable and writable by its owner only) and
  // opens it. Fails with 31 when anything exists at that path; nothing is then touched.
  virtual void Create(const char* path) = 0;
  // Opens the existing store file at `path`. Fails with 30 when nothing exists there; no file
  // is created.
  virtual void Open(const char* path) = 0;
  // Closes the file when one is open; a no-op otherwise.
  virtual void Close() = 0;
  // Writes (key, data), replacing the data of an existing key.
  virtual void Insert(const SecureBuffer& key, const SecureBuffer& data) = 0;
  // True when a record has exactly this key.
  virtual bool Exists(const SecureBuffer& key) = 0;
  // The data of the record with exactly this key; 28 when there is none.
  virtual SecureBuffer Get(const SecureBuffer& key) = 0;
  // Hands every record whose key begins with `prefix` to `visitor`, in key order, until the
  // visitor answers false. An empty prefix visits every record.
  virtual void Scan(const SecureBuffer& prefix, RecordVisitor& visitor) = 0;
  // Removes the record with exactly this key; 28 when there is none.
  virtual void Delete(const SecureBuffer& key) = 0;
  // The path given to Create or Open ("" before).
  virtual const SecureBuffer& GetPath() const = 0;

  // Convenience: Scan with a callable.
  template <typename Function>
  void ScanWith(const SecureBuffer& prefix, Function function) {
    RecordVisitorOf<Function> visitor(std::move(function));
    Scan(prefix, visitor);
  }
};

#endif  // VOR_PROVIDER_DATABASE_DATABASE_MANAGER_H_
