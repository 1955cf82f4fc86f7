// Moving a store of the original format, against the plain copy it amounts to.
//   Move: DatabaseManager::Open of a 10,000-record original-format file (read with its
//     journal, written into a new file in one durable transaction, renamed into place, the
//     original kept), then Close.
//   Copy (the baseline, measured in the same iteration): open a store of the current format
//     holding the same records, read them all with Scan, write them into a new store with
//     InsertAll, close both.
// "ratio" = move time / copy time (wall clock; both are mostly the durable commit's flushes),
// "cpu_ratio" the same in process CPU time. Files live in a fresh folder under $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "legacy_store_file.h"
#include "provider/database/sqlite_database_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorbench::ProcessCpuSeconds;
using vorbench::ScratchFolder;
constexpr int kRecords = 10000;

// Records shaped like a practice's store: certificates of about a kilobyte (overflow pages in
// the original format), a key per ten certificates, the bookkeeping records.
legacy_test::Records StoreLikeRecords() {
  std::mt19937 random(5);
  auto bytes = [&](size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  };
  legacy_test::Records records;
  for (int i = 0; i < kRecords - 3; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof(serial), "%08d", i);
    const char kind = i % 10 == 9 ? 'K' : 'C';
    records.push_back({std::string(1, kind) + "/C=AU/O=Bench Authority/CN=Bench CA" + serial,
                       bytes(kind == 'K' ? 1260 : 850 + i % 200)});
  }
  records.push_back({"P", bytes(57)});
  records.push_back({"S", bytes(13)});
  records.push_back({"ACreate On", "Jan 01 00:00:00 2005"});
  std::sort(records.begin(), records.end());
  return records;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void RemoveStore(const std::string& path) {
  for (const char* suffix : {"", "-journal", ".sqlite2-original", ".sqlite2-original-journal"}) {
    ::unlink((path + suffix).c_str());
  }
}

void MoveOriginalFormat(benchmark::State& state) {
  ScratchFolder folder("legacy-bench");
  const legacy_test::Records records = StoreLikeRecords();
  const std::string legacy_bytes = legacy_test::WriteLegacyFile(records);
  const std::string source = folder.File("source.db");
  {
    std::vector<DatabaseRecord> rows;
    for (const auto& [key, data] : records) {
      rows.push_back({SecureBuffer::FromView(key), SecureBuffer::FromView(data)});
    }
    SQLiteDatabaseManager store;
    store.Create(source.c_str());
    store.InsertAll(rows);
  }
  const std::string moved = folder.File("moved.vor");
  const std::string copied = folder.File("copied.db");
  Clock::duration move_time{};
  Clock::duration copy_time{};
  double move_cpu = 0;
  double copy_cpu = 0;
  for (auto _ : state) {
    RemoveStore(moved);
    RemoveStore(copied);
    WriteBytes(moved, legacy_bytes);
    const double cpu_start = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    {
      SQLiteDatabaseManager store;
      store.Open(moved.c_str());
      store.Close();
    }
    const Clock::time_point middle = Clock::now();
    const double cpu_middle = ProcessCpuSeconds();
    size_t count = 0;
    {
      SQLiteDatabaseManager from;
      from.Open(source.c_str());
      std::vector<DatabaseRecord> rows;
      from.ScanWith(SecureBuffer(), [&](const SecureBuffer& key, const SecureBuffer& data) {
        rows.push_back({key.Clone(), data.Clone()});
        return true;
      });
      count = rows.size();
      SQLiteDatabaseManager to;
      to.Create(copied.c_str());
      to.InsertAll(rows);
      to.Close();
      from.Close();
    }
    copy_time += Clock::now() - middle;
    move_time += middle - start;
    copy_cpu += ProcessCpuSeconds() - cpu_middle;
    move_cpu += cpu_middle - cpu_start;
    if (count != records.size()) {
      state.SkipWithError("the copy did not read every record");
      break;
    }
  }
  // The moved store must hold every record.
  SQLiteDatabaseManager check;
  check.Open(moved.c_str());
  size_t moved_count = 0;
  check.ScanWith(SecureBuffer(), [&](const SecureBuffer&, const SecureBuffer&) {
    ++moved_count;
    return true;
  });
  if (moved_count != records.size()) state.SkipWithError("the move lost records");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["move_ms"] = 1000 * std::chrono::duration<double>(move_time).count() / iterations;
  state.counters["copy_ms"] = 1000 * std::chrono::duration<double>(copy_time).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(move_time).count() /
                            std::chrono::duration<double>(copy_time).count();
  state.counters["cpu_ratio"] = move_cpu / copy_cpu;
  state.counters["records"] = static_cast<double>(records.size());
  state.counters["original_kib"] = static_cast<double>(legacy_bytes.size()) / 1024;
}
BENCHMARK(MoveOriginalFormat)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
