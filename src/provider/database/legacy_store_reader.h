// Read-only reader of store files in the original format: SQLite 2.1 B-tree files of
// 1024-byte pages whose records are the entries of the tree rooted at page 2.
//
// The reader works on whole-file images in memory. A hot rollback journal beside the file is
// applied to the image only (the journal's pages are the originals of a transaction that was
// cut off), so the records read are those of the last committed state and neither file is
// ever written.
//
// Every page number, offset, length and count read from the images is checked before use;
// every page is visited at most once and the tree's depth is bounded, so no input loops or
// reads outside the images. A damaged image raises DatabaseException 11 ("The database disk
// image is malformed").
//
// Stateless; safe to call from any thread.
#ifndef VOR_PROVIDER_DATABASE_LEGACY_STORE_READER_H_
#define VOR_PROVIDER_DATABASE_LEGACY_STORE_READER_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "provider/database/database_manager.h"

class LegacyStoreReader {
 public:
  static constexpr size_t kPageSize = 1024;
  // Bytes of the header text at the start of page 1, its NUL included.
  static constexpr size_t kHeaderSize = 48;

  // True when `head` (the first bytes of a file, at least kHeaderSize of them) begins with the
  // header text of the original format.
  static bool HasHeader(const void* head, size_t size);
  // True when `head` begins with the magic bytes of a rollback journal of the original format
  // (any of its three journal formats).
  static bool HasJournalMagic(const void* head, size_t size);

  // The records of the file image `file`, in key order, after rolling back the journal image
  // `journal` in memory (empty: no journal). Raises DatabaseException 11 when either image is
  // damaged or the journal does not belong to the file.
  static std::vector<DatabaseRecord> ReadRecords(std::string_view file, std::string_view journal);
};

#endif  // VOR_PROVIDER_DATABASE_LEGACY_STORE_READER_H_
