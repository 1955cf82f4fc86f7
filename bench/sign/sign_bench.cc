// Signing and decoding benchmarks. Each reports its figure as a ratio against a baseline
// measured in the same run, alternating one pass of each per iteration:
//   SignOpaque4K: VorSignOpaque of 4 KB with the key stored in a store (the store secret
//     unlocked, the key container decrypted, the signer's chain and CRL checked, SHA-1
//     PKCS#7) against a bare PKCS7_sign of the same content with the key already in memory;
//     "ratio" = bare time / our time (1.0: as fast). The other counters time parts alone in
//     the same iteration: unlock_us (the store secret; the store finds it again while its
//     records are unchanged), open_key_us (PKCS#8 decryption, which the store skips for a key
//     it opened before), checks_us (the signer's checks), describe_us (one certificate
//     description; the engine remembers it after the first).
//   DecodeVerify4K: VorDecodeOpaque of that signature (content, signer checks) against a bare
//     PKCS7_verify with the same root and intermediate in an X509_STORE; "ratio" = bare / ours.
//   Sign10MB: peak memory growth of one VorSignOpaque of 10 MB against one bare PKCS7_sign
//     + i2d of the same content (the process's high-water mark reset before each);
//     "mem_ratio" = our growth / bare growth, "ours_per_content" = our growth / 10 MB.
// Times are the thread's CPU time, so a busy machine does not skew the ratios.
// The store lives in a fresh folder under $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "cert_fixtures.h"
#include "core/base.h"
#include "core/handle_registry.h"
#include "core/records.h"
#include "core/store.h"
#include "provider/database/database_manager.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"
#include "vor/vor.h"

namespace {

// The calling thread's CPU time: the machine may be busy with other work, and every figure
// here is work done on this thread.
using Clock = vorbench::ThreadCpuClock;
using vorbench::Seconds;
using vortest::CertBuilder;
using vortest::TestCert;

// A store with a 2048-bit signing key under an intermediate and a root, with current CRLs,
// reached through the C interface as a caller would.
class Setup {
 public:
  Setup() {
    Folder();  // the registry goes there before the first session
    root_ = CertBuilder("bench-root", 2048)
                .Subject({{"CN", "Bench Root"}})
                .Extension("basicConstraints", "critical,CA:TRUE")
                .Extension("keyUsage", "critical,keyCertSign,cRLSign")
                .Build();
    intermediate_ = CertBuilder("bench-intermediate", 2048)
                        .Subject({{"CN", "Bench Intermediate"}})
                        .IssuedBy(root_)
                        .Extension("basicConstraints", "critical,CA:TRUE")
                        .Extension("keyUsage", "critical,keyCertSign,cRLSign")
                        .Build();
    signer_ = CertBuilder("bench-signer", 2048)
                  .Subject({{"CN", "Bench Signer"}})
                  .IssuedBy(intermediate_)
                  .Extension("keyUsage", "digitalSignature,keyEncipherment")
                  .Build();
    session_result_ = VorCreateSession();
    session_ = VorGetSession(session_result_);
    const std::string path = Folder().File("bench.vst");
    store_result_ = VorCreateStore(session_, path.c_str(), "bench-pass");
    store_ = VorGetStore(store_result_);
    const vortest::Bytes p12 =
        vortest::MakeP12(signer_.key, &signer_, {&intermediate_, &root_}, "p");
    VorHandle imported = VorImportP12(store_, p12.data(), static_cast<int>(p12.size()), "p");
    VorHandle list = VorGetCertificates(imported);
    signer_handle_ = VorGetAt(list, 0);
    VorRelease(list);
    VorRelease(imported);
    for (const TestCert* issuer : {&root_, &intermediate_}) {
      const vortest::Bytes crl =
          vortest::MakeCrl(*issuer, {}, "20240101000000Z", "20990101000000Z");
      VorRelease(VorImportCRL(store_, crl.data(), static_cast<int>(crl.size())));
    }
  }
  // The setup lives until the process ends (its handles are never released: nothing may run
  // the library's clean-up after the benchmarks); its folder, with the store and the registry,
  // goes at exit.
  static Setup& Get() {
    static Setup* setup = new Setup;
    return *setup;
  }

  VorHandle store() const { return store_; }
  VorHandle signer() const { return signer_handle_; }
  const TestCert& signer_cert() const { return signer_; }
  const TestCert& root() const { return root_; }
  const TestCert& intermediate() const { return intermediate_; }
  VorStore& store_object() const {
    int32_t code = 0;
    return *static_cast<VorStore*>(VorHandleRegistry::Find(store_, &code));
  }

 private:
  static const vorbench::ScratchFolder& Folder() {
    static const vorbench::ScratchFolder folder("sign-bench",
                                                vorbench::ScratchFolder::Registry::kHere);
    return folder;
  }

  TestCert root_, intermediate_, signer_;
  VorHandle session_result_ = nullptr, session_ = nullptr, store_result_ = nullptr,
            store_ = nullptr, signer_handle_ = nullptr;
};

// A bare SHA-1 PKCS#7 signature of `content` (DER) with the key in memory.
std::string BareSign(const TestCert& signer, X509* extra, const std::string& content) {
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, PKCS7_BINARY | PKCS7_PARTIAL);
  PKCS7_sign_add_signer(p7, signer.cert.get(), signer.key, EVP_sha1(), PKCS7_BINARY);
  PKCS7_add_certificate(p7, extra);
  PKCS7_final(p7, in, PKCS7_BINARY);
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(p7, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  PKCS7_free(p7);
  BIO_free(in);
  return out;
}

std::string Data(VorHandle result) {
  std::string data(static_cast<size_t>(VorGetValueLength(result)), '\0');
  VorGetValue(result, data.data(), static_cast<int>(data.size()));
  return data;
}

void SignOpaque4K(benchmark::State& state) {
  Setup& setup = Setup::Get();
  const std::string content(4096, 'c');
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  VorStore& store = setup.store_object();
  auto& engine = static_cast<OpenSSLEngine&>(store.engine());
  const vortest::Bytes modulus = vortest::RsaModulus(setup.signer_cert().key);
  const SecureBuffer container =
      store.database().Get(PrivateKeyRecordKey(SecureBuffer(modulus.data(), modulus.size())));
  Clock::duration ours{}, bare{}, unlock{}, open_key{}, checks{}, describe{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    VorHandle result = VorSignOpaque(setup.store(), setup.signer(), data, 4096);
    if (VorIsCallSuccessful(result) != 1) {
      state.SkipWithError("VorSignOpaque failed");
      VorRelease(result);
      break;
    }
    VorRelease(result);
    Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(
        BareSign(setup.signer_cert(), setup.intermediate().cert.get(), content));
    Clock::time_point t2 = Clock::now();
    SecureBuffer secret = store.UnlockKeyPassword();
    Clock::time_point t3 = Clock::now();
    benchmark::DoNotOptimize(engine.OpenPrivateKey(container, secret));
    Clock::time_point t4 = Clock::now();
    {
      EngineRequest request(&store, &store.Finder());
      request.certificate =
          SecureBuffer(setup.signer_cert().der.data(), setup.signer_cert().der.size());
      engine.CheckCertificate(request);
    }
    Clock::time_point t5 = Clock::now();
    {
      EngineRequest request;
      request.certificate =
          SecureBuffer::Borrow(setup.signer_cert().der.data(), setup.signer_cert().der.size());
      engine.DescribeCertificate(request);
    }
    describe += Clock::now() - t5;
    ours += t1 - t0;
    bare += t2 - t1;
    unlock += t3 - t2;
    open_key += t4 - t3;
    checks += t5 - t4;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = Seconds(ours) / n * 1e6;
  state.counters["bare_us"] = Seconds(bare) / n * 1e6;
  state.counters["unlock_us"] = Seconds(unlock) / n * 1e6;
  state.counters["open_key_us"] = Seconds(open_key) / n * 1e6;
  state.counters["checks_us"] = Seconds(checks) / n * 1e6;
  state.counters["describe_us"] = Seconds(describe) / n * 1e6;
  state.counters["ratio"] = Seconds(bare) / Seconds(ours);
}
BENCHMARK(SignOpaque4K)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void DecodeVerify4K(benchmark::State& state) {
  Setup& setup = Setup::Get();
  const std::string content(4096, 'd');
  VorHandle signed_result = VorSignOpaque(
      setup.store(), setup.signer(), reinterpret_cast<const unsigned char*>(content.data()), 4096);
  const std::string message = Data(signed_result);
  VorRelease(signed_result);
  X509_STORE* trust = X509_STORE_new();
  X509_STORE_add_cert(trust, setup.root().cert.get());
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  sk_X509_push(untrusted, setup.intermediate().cert.get());
  Clock::duration ours{}, bare{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    VorHandle result =
        VorDecodeOpaque(setup.store(), reinterpret_cast<const unsigned char*>(message.data()),
                        static_cast<int>(message.size()));
    if (VorIsCallSuccessful(result) != 1 || VorGetValueLength(result) != 4096) {
      state.SkipWithError("VorDecodeOpaque failed");
      VorRelease(result);
      break;
    }
    VorRelease(result);
    Clock::time_point t1 = Clock::now();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(message.data());
    PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(message.size()));
    BIO* out = BIO_new(BIO_s_mem());
    if (PKCS7_verify(p7, untrusted, trust, nullptr, out, PKCS7_BINARY) != 1) {
      state.SkipWithError("PKCS7_verify failed");
    }
    BIO_free(out);
    PKCS7_free(p7);
    Clock::time_point t2 = Clock::now();
    ours += t1 - t0;
    bare += t2 - t1;
  }
  sk_X509_free(untrusted);
  X509_STORE_free(trust);
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = Seconds(ours) / n * 1e6;
  state.counters["bare_us"] = Seconds(bare) / n * 1e6;
  state.counters["ratio"] = Seconds(bare) / Seconds(ours);
}
BENCHMARK(DecodeVerify4K)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Resident memory figures of the process in bytes: "VmHWM" (peak) or "VmRSS" (now).
long Memory(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size())) * 1024;
  }
  return -1;
}

// Resets the peak to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Sign10MB(benchmark::State& state) {
  Setup& setup = Setup::Get();
  constexpr size_t kSize = 10 * 1024 * 1024;
  std::string content(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>(i * 7);
  double ours = 0, bare = 0;
  for (auto _ : state) {
    ResetPeak();
    long base = Memory("VmRSS");
    VorHandle result = VorSignOpaque(setup.store(), setup.signer(),
                                     reinterpret_cast<const unsigned char*>(content.data()),
                                     static_cast<int>(kSize));
    if (VorIsCallSuccessful(result) != 1) state.SkipWithError("VorSignOpaque failed");
    VorRelease(result);
    ours = static_cast<double>(Memory("VmHWM") - base);
    ResetPeak();
    base = Memory("VmRSS");
    benchmark::DoNotOptimize(
        BareSign(setup.signer_cert(), setup.intermediate().cert.get(), content));
    bare = static_cast<double>(Memory("VmHWM") - base);
  }
  state.counters["ours_mb"] = ours / (1 << 20);
  state.counters["bare_mb"] = bare / (1 << 20);
  state.counters["mem_ratio"] = ours / bare;
  state.counters["ours_per_content"] = ours / static_cast<double>(kSize);
}
BENCHMARK(Sign10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
