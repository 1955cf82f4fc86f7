#include "provider/database/legacy_store_migration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/exception.h"
#include "provider/database/file_steps.h"
#include "provider/database/legacy_store_reader.h"
#include "provider/database/sqlite_database_manager.h"

namespace {

constexpr char kJournalSuffix[] = "-journal";

// A failed file step: code 14 ("Unable to create/open the database file") named after the
// system call.
#define VOR_FILE_STEP(call, ok) VOR_DATABASE_CHECK(call, ok, 14)

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The first bytes of the file at `path` (fewer when it is shorter; none when it cannot be read).
std::string Head(const std::string& path, size_t size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return {};
  std::string head(size, '\0');
  const ssize_t got = ::pread(fd.get(), head.data(), size, 0);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

bool HasJournalMagic(const std::string& path) {
  const std::string head = Head(path, 8);
  return LegacyStoreReader::HasJournalMagic(head.data(), head.size());
}

// Copies the open file `from` to a new file `to` (mode `mode`) and syncs it.
bool CopyFile(int from, const std::string& to, mode_t mode) {
  SecureBuffer bytes;
  if (!ReadWholeFile(from, bytes)) return false;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(out.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ::unlink(to.c_str());
      return false;
    }
    done += static_cast<size_t>(put);
  }
  if (::fsync(out.get()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

// Keeps the file `from` also under the name `to`: a second link to the same file, or a copy
// where the file system has no links. A `to` that already is that file (an earlier move cut
// off) is accepted; any other file there is not replaced (31). Returns true when this call
// made the name.
bool KeepUnder(const std::string& from, const std::string& to) {
  struct stat source;
  VOR_FILE_STEP("stat", ::stat(from.c_str(), &source) == 0);
  struct stat existing;
  if (::lstat(to.c_str(), &existing) == 0) {
    VOR_CHECK("LegacyStoreMigration::KeepOriginal", SameFile(source, existing), kVorStoreExists);
    return false;
  }
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  VOR_CHECK("LegacyStoreMigration::KeepOriginal", error != EEXIST, kVorStoreExists);
  VOR_FILE_STEP("link", error == EPERM || error == EXDEV || error == ENOTSUP ||
                            error == EOPNOTSUPP || error == ENOSYS);
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  VOR_FILE_STEP("open", in.valid());
  VOR_FILE_STEP("write", CopyFile(in.get(), to, source.st_mode & 07777));
  return true;
}

void FsyncFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  VOR_FILE_STEP("open", fd.valid());
  VOR_FILE_STEP("fsync", ::fsync(fd.get()) == 0);
}

// The move of one file whose real path (links resolved) is `real`; see the header.
class Move {
 public:
  explicit Move(std::string real)
      : real_(std::move(real)),
        journal_(real_ + kJournalSuffix),
        temp_(real_ + LegacyStoreMigration::kMigratingSuffix),
        kept_(real_ + LegacyStoreMigration::kOriginalSuffix),
        kept_journal_(kept_ + kJournalSuffix) {}

  // Returns false when the file is not (or no longer) in the original format.
  bool Run();

 private:
  void Write(const std::vector<DatabaseRecord>& records, bool has_journal);
  void Undo();

  std::string real_, journal_, temp_, kept_, kept_journal_;
  std::vector<std::string> made_;
};

bool Move::Run() {
  UniqueFd fd(::open(real_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return false;
  char head[LegacyStoreReader::kHeaderSize];
  if (::pread(fd.get(), head, sizeof(head), 0) != static_cast<ssize_t>(sizeof(head)) ||
      !LegacyStoreReader::HasHeader(head, sizeof(head))) {
    return false;
  }
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  VOR_FILE_STEP("flock", locked == 0);
  // Another mover may have finished while this one waited: the name then holds a new file.
  struct stat held, named;
  VOR_FILE_STEP("fstat", ::fstat(fd.get(), &held) == 0);
  if (::stat(real_.c_str(), &named) != 0 || !SameFile(held, named)) return false;

  SecureBuffer file;
  VOR_FILE_STEP("read", ReadWholeFile(fd.get(), file));
  SecureBuffer journal;
  bool has_journal = false;
  {
    UniqueFd journal_fd(::open(journal_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    VOR_FILE_STEP("open", journal_fd.valid() || errno == ENOENT);
    if (journal_fd.valid()) {
      has_journal = true;
      VOR_FILE_STEP("read", ReadWholeFile(journal_fd.get(), journal));
    }
  }
  const std::vector<DatabaseRecord> records =
      LegacyStoreReader::ReadRecords(file.view(), journal.view());
  try {
    Write(records, has_journal);
  } catch (...) {
    Undo();
    throw;
  }
  SyncParentDirectory(real_);
  // The original's journal is kept under the new name; beside the new store it would be taken
  // for that store's journal.
  if (has_journal) {
    ::unlink(journal_.c_str());
    SyncParentDirectory(real_);
  }
  return true;
}

void Move::Write(const std::vector<DatabaseRecord>& records, bool has_journal) {
  // A file of that name is left over from a move that was cut off (this one holds the lock).
  ::unlink(temp_.c_str());
  ::unlink((temp_ + kJournalSuffix).c_str());
  {
    SQLiteDatabaseManager out;
    out.Create(temp_.c_str());
    made_.push_back(temp_);
    made_.push_back(temp_ + kJournalSuffix);
    out.InsertAll(records);
    out.Close();
  }
  // The new file's own journal is empty once its transaction has committed.
  ::unlink((temp_ + kJournalSuffix).c_str());
  FsyncFile(temp_);
  if (has_journal && KeepUnder(journal_, kept_journal_)) made_.push_back(kept_journal_);
  if (KeepUnder(real_, kept_)) made_.push_back(kept_);
  SyncParentDirectory(real_);
  VOR_FILE_STEP("rename", ::rename(temp_.c_str(), real_.c_str()) == 0);
}

void Move::Undo() {
  for (const std::string& name : made_) ::unlink(name.c_str());
  SyncParentDirectory(real_);
}

// A journal of the original format beside a file that is no longer in that format is left over
// from a move that was cut off after its rename: it is set aside under the kept name.
void SetAsideStaleJournal(const std::string& real) {
  const std::string head = Head(real, LegacyStoreReader::kHeaderSize);
  if (head.empty() || LegacyStoreReader::HasHeader(head.data(), head.size())) return;
  const std::string journal = real + kJournalSuffix;
  if (!HasJournalMagic(journal)) return;
  const std::string kept = real + LegacyStoreMigration::kOriginalSuffix + kJournalSuffix;
  struct stat stale, existing;
  if (::lstat(journal.c_str(), &stale) != 0) return;
  if (::lstat(kept.c_str(), &existing) == 0) {
    VOR_CHECK("LegacyStoreMigration::SetAsideJournal", SameFile(stale, existing), kVorStoreExists);
    VOR_FILE_STEP("unlink", ::unlink(journal.c_str()) == 0);
  } else {
    VOR_FILE_STEP("rename", ::rename(journal.c_str(), kept.c_str()) == 0);
  }
  SyncParentDirectory(real);
}

}  // namespace

bool LegacyStoreMigration::PrepareForOpen(const std::string& path) {
  // The real file is moved, not a symbolic link that names it.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real(resolved);
  std::free(resolved);
  if (Move(real).Run()) return true;
  SetAsideStaleJournal(real);
  return false;
}
