// Certificate benchmarks. Each reports its figure as a ratio against a baseline measured in the
// same run, alternating one pass of each per iteration:
//   Describe: the engine's DescribeCertificate (every attribute, keys, modulus) of one
//     certificate against a bare d2i_X509 + X509_free of the same bytes; "ratio" = describe
//     time / parse time.
//   ListStore: VorStore::ListCertificates of a store holding 10,000 user certificates
//     against a plain SQLite scan of the same "C" records with d2i_X509 + X509_free of each;
//     "ratio" = list time / bare time.
// Files live in a fresh folder under $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "cert_fixtures.h"
#include "core/list.h"
#include "core/result.h"
#include "core/session.h"
#include "core/store.h"
#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/security_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorbench::ScratchFolder;
using vorbench::Seconds;
using vortest::CertBuilder;
using vortest::Fixtures;

void Describe(benchmark::State& state) {
  const vortest::Bytes& der = Fixtures::Get().user.der;
  VorRef<VorSession> session = VorSession::Acquire();
  Clock::duration describe_time{}, parse_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    {
      EngineRequest request;
      request.certificate = SecureBuffer::Borrow(der.data(), der.size());
      session->engine().DescribeCertificate(request);
      benchmark::DoNotOptimize(request.attributes->count());
    }
    const Clock::time_point middle = Clock::now();
    const unsigned char* p = der.data();
    X509* parsed = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    benchmark::DoNotOptimize(parsed);
    X509_free(parsed);
    parse_time += Clock::now() - middle;
    describe_time += middle - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["describe_us"] = Seconds(describe_time) / n * 1e6;
  state.counters["parse_us"] = Seconds(parse_time) / n * 1e6;
  state.counters["ratio"] = Seconds(describe_time) / Seconds(parse_time);
}
BENCHMARK(Describe)->Unit(benchmark::kMicrosecond);

// Writes `count` distinct user certificates issued by the fixture root as "C" records of the
// store file at `path`, in one transaction (the store's own writes are each durable, which
// would make filling slow without changing what is listed).
void FillStore(const std::string& path, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(key, data) VALUES(?1, ?2)", -1, &insert,
                     nullptr);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Practice %05d", i);
    vortest::TestCert cert = CertBuilder("bench-user")
                                 .Subject({{"C", "DE"}, {"O", "Praxis"}, {"CN", name}})
                                 .Serial(0x100000 + i)
                                 .IssuedBy(Fixtures::Get().root)
                                 .Extension("keyUsage", "digitalSignature,keyEncipherment")
                                 .Build();
    vor::CertificateDescription d = vor::DescribeCertificateDer(cert.der.data(), cert.der.size());
    const std::string key = "C" + d.issuer_serial_key;
    sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, cert.der.data(), static_cast<int>(cert.der.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void ListStore(benchmark::State& state) {
  constexpr int kCertificates = 10000;
  ScratchFolder folder("certs-bench", ScratchFolder::Registry::kHere);
  const std::string path = folder.File("list.vst");
  VorRef<VorSession> session = VorSession::Acquire();
  VorRef<VorStore> store = VorStore::Create(session.get(), path.c_str(), "bench-pass");
  FillStore(path, kCertificates);

  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM records WHERE key >= x'43' AND key < x'44' ORDER BY key",
                     -1, &scan, nullptr);
  Clock::duration list_time{}, bare_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    size_t listed = 0;
    {
      VorRefResult result = store->ListCertificates();
      listed = result->list(kVorTypeCertificate)->count();
    }
    const Clock::time_point middle = Clock::now();
    size_t parsed = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      const unsigned char* p = static_cast<const unsigned char*>(sqlite3_column_blob(scan, 0));
      X509* cert = d2i_X509(nullptr, &p, sqlite3_column_bytes(scan, 0));
      parsed += cert != nullptr ? 1 : 0;
      X509_free(cert);
    }
    sqlite3_reset(scan);
    bare_time += Clock::now() - middle;
    list_time += middle - start;
    if (listed != kCertificates || parsed != kCertificates) {
      state.SkipWithError("the listing did not hold every certificate");
      break;
    }
  }
  sqlite3_finalize(scan);
  sqlite3_close(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["list_ms"] = Seconds(list_time) / n * 1e3;
  state.counters["bare_ms"] = Seconds(bare_time) / n * 1e3;
  state.counters["ratio"] = Seconds(list_time) / Seconds(bare_time);
  state.counters["certificates"] = kCertificates;
}
BENCHMARK(ListStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
