// Small steps shared by the store file layer: a check that raises a database result code, an
// owned descriptor, whole-file reads into wiped memory, and durability of directory entries.
#ifndef VOR_PROVIDER_DATABASE_FILE_STEPS_H_
#define VOR_PROVIDER_DATABASE_FILE_STEPS_H_

#include <string>

#include "core/exception.h"
#include "core/secure_buffer.h"
#include "provider/database/sqlite_database_manager.h"

// Raises DatabaseException `code` from `function` when `condition` is false.
#define VOR_DATABASE_CHECK(function, condition, code)                             \
  do {                                                                            \
    if (!(condition)) SQLiteDatabaseManager::Raise(VOR_WHERE(function), (code)); \
  } while (0)

// A file descriptor, closed when the object goes; -1 holds nothing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The whole content of the open file `fd`, read from offset 0. False on a read error.
bool ReadWholeFile(int fd, SecureBuffer& out);

// Makes the directory entries of the folder holding `path` durable (best effort).
void SyncParentDirectory(const std::string& path);

#endif  // VOR_PROVIDER_DATABASE_FILE_STEPS_H_
