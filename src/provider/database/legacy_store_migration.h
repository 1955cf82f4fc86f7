// Moves a store file of the original format (see legacy_store_reader.h) to the current format,
// once, when it is opened.
//
// The move: every record is read (a hot journal rolled back in memory), written in one
// transaction into a new store file "<file>.migrating" beside it (owner-only, made durable),
// the original is kept as "<file>.sqlite2-original" (and its journal, if any, as
// "<file>.sqlite2-original-journal", so the pair stays a consistent original), then the new
// file is renamed over "<file>" and the original's journal removed from beside it. The folder
// is synced after each step.
//
// Failures: any error before the rename removes what the move made and leaves the original
// and its journal as they were; the error is raised (DatabaseException 11 for a damaged file,
// 14 for a file step that failed, 31 when a different file already holds the keeping name).
// A process that dies during the move leaves either the original (the next open moves it
// again) or the new store with the original kept; a journal of the original format left
// beside a moved store is set aside by the next open.
//
// Moves of one file are serialised between threads and processes by an exclusive lock on the
// original file; a mover that finds the file already moved does nothing.
#ifndef VOR_PROVIDER_DATABASE_LEGACY_STORE_MIGRATION_H_
#define VOR_PROVIDER_DATABASE_LEGACY_STORE_MIGRATION_H_

#include <string>

class LegacyStoreMigration {
 public:
  // Name suffix of the kept original; its journal adds "-journal".
  static constexpr char kOriginalSuffix[] = ".sqlite2-original";
  // Name suffix of the new file while it is being written.
  static constexpr char kMigratingSuffix[] = ".migrating";

  // Prepares the file at `path` for opening as a store of the current format: moves it when it
  // is in the original format and sets aside a stale original-format journal beside it.
  // Returns true when this call moved the file. Files that are neither are left alone (the
  // caller's open reports what they are).
  static bool PrepareForOpen(const std::string& path);
};

#endif  // VOR_PROVIDER_DATABASE_LEGACY_STORE_MIGRATION_H_
