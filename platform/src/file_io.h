// Small POSIX file helpers for the registry layer: an owning descriptor, whole-file reads,
// atomic replacement and an exclusive inter-process lock.
#ifndef VOR_PLATFORM_SRC_FILE_IO_H_
#define VOR_PLATFORM_SRC_FILE_IO_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vor::platform::internal {

// Owns one file descriptor; closes it on destruction. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class ReadStatus { kOk, kMissing, kError };

// Reads the whole file at `path` into `*contents`. kMissing when it does not exist; `*mode`
// (when given) receives its permission bits.
ReadStatus ReadWholeFile(const std::string& path, std::string* contents, mode_t* mode = nullptr);

// Replaces the file at `path` with `contents` so that readers see either the old or the new
// file whole: writes "<path>.tmp", fsyncs it, renames it over `path` and fsyncs the folder.
// The caller must hold a lock that excludes other writers of `path`.
bool ReplaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode);

// Creates `folder` and its missing parents with `mode`. True when it is a folder afterwards.
bool MakeFolders(const std::string& folder, mode_t mode);

// An exclusive flock() on a lock file, held for the object's life. Blocks until granted.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& lock_path, mode_t mode);
  bool locked() const { return locked_; }

 private:
  UniqueFd fd_;
  bool locked_ = false;
};

}  // namespace vor::platform::internal

#endif  // VOR_PLATFORM_SRC_FILE_IO_H_
