// Store file benchmarks. Each reports its figure as a ratio against a baseline measured in
// the same run, so disk speed and machine load cancel out:
//   DurableInsert: DatabaseManager::Insert against a plain SQLite insert loop on a file with
//     the same settings (rollback journal in TRUNCATE mode, synchronous=FULL, secure delete),
//     alternating one write of each per iteration; "ratio" = store rate / plain rate.
//   PrefixScan: DatabaseManager::Scan of 10,000 "C" records (in a file that also holds other
//     kinds) against a plain SQLite range query over the same file; "ratio" likewise.
// Files live in a fresh folder under $TMPDIR (or /tmp), on a real disk for the inserts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "provider/database/sqlite_database_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorbench::ScratchFolder;

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The plain loop: one connection, one prepared statement, the same pragmas and table.
class PlainStore {
 public:
  explicit PlainStore(const std::string& path) {
    Check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          db_);
    Check(sqlite3_exec(db_,
                       "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=FULL;"
                       "PRAGMA secure_delete=ON;"
                       "CREATE TABLE IF NOT EXISTS records(key BLOB PRIMARY KEY, data BLOB) "
                       "WITHOUT ROWID",
                       nullptr, nullptr, nullptr),
          db_);
    Check(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO records(key, data) VALUES(?1, ?2)", -1,
                             &insert_, nullptr),
          db_);
  }
  ~PlainStore() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  void Insert(const std::string& key, const std::string& data) {
    sqlite3_bind_blob(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert_), db_);
    sqlite3_reset(insert_);
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

std::string CertificateLikeRecord(int i) { return std::string(900 + i % 200, 'a' + i % 26); }

void DurableInsert(benchmark::State& state) {
  ScratchFolder folder("store-bench");
  SQLiteDatabaseManager store;
  store.Create(folder.File("store.db").c_str());
  PlainStore plain(folder.File("plain.db"));
  Clock::duration store_time{};
  Clock::duration plain_time{};
  int i = 0;
  for (auto _ : state) {
    const std::string key = "C/CN=Bench Issuer" + std::to_string(i);
    const std::string data = CertificateLikeRecord(i);
    const SecureBuffer key_buffer = SecureBuffer::FromView(key);
    const SecureBuffer data_buffer = SecureBuffer::FromView(data);
    const Clock::time_point start = Clock::now();
    store.Insert(key_buffer, data_buffer);
    const Clock::time_point middle = Clock::now();
    plain.Insert(key, data);
    plain_time += Clock::now() - middle;
    store_time += middle - start;
    ++i;
  }
  const double store_rate = i / std::chrono::duration<double>(store_time).count();
  const double plain_rate = i / std::chrono::duration<double>(plain_time).count();
  state.counters["store_inserts_per_s"] = store_rate;
  state.counters["plain_inserts_per_s"] = plain_rate;
  state.counters["ratio"] = store_rate / plain_rate;
}
BENCHMARK(DurableInsert)->Iterations(300)->Unit(benchmark::kMillisecond);

// A file with 10,000 "C" records among "A", "K" and "R" records, written in one transaction.
void FillForScan(const std::string& path, int count) {
  {
    SQLiteDatabaseManager store;
    store.Create(path.c_str());
  }
  PlainStore plain(path);
  Check(sqlite3_exec(plain.db(), "BEGIN", nullptr, nullptr, nullptr), plain.db());
  for (int i = 0; i < count; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof(serial), "%08d", i);
    plain.Insert(std::string("C/CN=Issuer") + serial, CertificateLikeRecord(i));
    if (i % 10 == 0) plain.Insert(std::string("K") + serial, CertificateLikeRecord(i));
    if (i % 10 == 0) plain.Insert(std::string("R/CN=Root") + serial, CertificateLikeRecord(i));
  }
  plain.Insert("ACreate On", "Jan 01 00:00:00 2001");
  Check(sqlite3_exec(plain.db(), "COMMIT", nullptr, nullptr, nullptr), plain.db());
}

void PrefixScan(benchmark::State& state) {
  constexpr int kRecords = 10000;
  ScratchFolder folder("store-bench");
  const std::string path = folder.File("scan.db");
  FillForScan(path, kRecords);
  SQLiteDatabaseManager store;
  store.Open(path.c_str());
  PlainStore plain(path);
  sqlite3_stmt* range = nullptr;
  Check(sqlite3_prepare_v2(plain.db(),
                           "SELECT key, data FROM records WHERE key >= x'43' AND key < x'44' "
                           "ORDER BY key",
                           -1, &range, nullptr),
        plain.db());
  const SecureBuffer prefix = SecureBuffer::FromText("C");
  Clock::duration store_time{};
  Clock::duration plain_time{};
  size_t bytes = 0;
  for (auto _ : state) {
    int visited = 0;
    const Clock::time_point start = Clock::now();
    store.ScanWith(prefix, [&](const SecureBuffer& key, const SecureBuffer& data) {
      bytes += key.size() + data.size();
      ++visited;
      return true;
    });
    const Clock::time_point middle = Clock::now();
    int plain_visited = 0;
    while (sqlite3_step(range) == SQLITE_ROW) {
      // The plain loop copies the bytes out too, as any reader that keeps them must.
      std::string key(static_cast<const char*>(sqlite3_column_blob(range, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(range, 0)));
      std::string data(static_cast<const char*>(sqlite3_column_blob(range, 1)),
                       static_cast<size_t>(sqlite3_column_bytes(range, 1)));
      benchmark::DoNotOptimize(key);
      benchmark::DoNotOptimize(data);
      ++plain_visited;
    }
    sqlite3_reset(range);
    plain_time += Clock::now() - middle;
    store_time += middle - start;
    if (visited != kRecords || plain_visited != kRecords) {
      state.SkipWithError("the scan did not visit every record");
      break;
    }
  }
  sqlite3_finalize(range);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["store_scans_per_s"] =
      iterations / std::chrono::duration<double>(store_time).count();
  state.counters["plain_scans_per_s"] =
      iterations / std::chrono::duration<double>(plain_time).count();
  state.counters["ratio"] = std::chrono::duration<double>(plain_time).count() /
                            std::chrono::duration<double>(store_time).count();
  state.counters["records"] = kRecords;
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(PrefixScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
