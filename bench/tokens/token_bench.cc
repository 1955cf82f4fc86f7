// Token signing through the library against bare C_Sign on the same SoftHSM2 key, alternating
// one pass of each per iteration:
//   TokenSignOpaque1K: VorSignOpaque of 1 KB by a token certificate (token list refresh, the
//     search for the key of the certificate's modulus, the signer's checks, SHA-1 PKCS#7 whose
//     RSA operation is one C_SignInit + C_Sign on a session of its own) against C_SignInit +
//     C_Sign (CKM_RSA_PKCS) over a SHA-1 DigestInfo on an open, logged-in session; "ratio" =
//     bare / ours (1.0: as fast). refresh_us is one token list refresh alone; search_us a
//     refresh and a search of every object of the token (what listing the token's
//     certificates costs, and what signing falls back to when the token cannot match the
//     modulus itself).
// Times are wall-clock (SoftHSM2 does its work on the calling thread). The token lives in a
// fresh folder under $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "VorPKCS11/src/p11.h"
#include "cert_fixtures.h"
#include "softhsm_fixture.h"
#include "vor/vor.h"

namespace {

using Clock = std::chrono::steady_clock;
using vortest::Fixtures;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A SoftHSM2 token holding a 2048-bit signing key and its certificate, put there through the
// library, with the store, token and certificate handles of a caller.
class Setup {
 public:
  Setup() {
    char pattern[] = "/tmp/token_bench.XXXXXX";
    const char* base = std::getenv("TMPDIR");
    folder_ = base != nullptr ? std::string(base) + "/token_bench.XXXXXX" : pattern;
    if (::mkdtemp(folder_.data()) == nullptr) std::abort();
    vortest::SoftHsm::Start(folder_);
    serial_ = vortest::SoftHsm::InitToken("bench");
    session_result_ = VorCreateSession();
    VorHandle session = VorGetSession(session_result_);
    store_result_ = VorCreateStore(session, (folder_ + "/bench.store").c_str(), "bench-password");
    store_ = VorGetStore(store_result_);
    VorRelease(session);
    VorRelease(VorAddModule(store_, "softhsm", vortest::kSoftHsmModule));
    VorHandle listed = VorListTokens(store_);
    VorHandle tokens = VorGetTokens(listed);
    for (int i = 0; i < VorSize(tokens); ++i) {
      VorHandle token = VorGetAt(tokens, i);
      char name[64] = {0};
      VorGetName(token, name, sizeof name - 1);
      if (serial_ == name) {
        token_ = token;
      } else {
        VorRelease(token);
      }
    }
    VorRelease(tokens);
    VorRelease(listed);
    VorRelease(VorConnect(token_, vortest::kUserPin));
    const Fixtures& f = Fixtures::Get();
    signer_ = vortest::CertBuilder("bench-token-2048", 2048)
                  .Subject({{"C", "DE"}, {"O", "Praxis Muster"}, {"CN", "Bench Signer"}})
                  .Serial(0x5151)
                  .IssuedBy(f.intermediate)
                  .Extension("keyUsage", "critical,digitalSignature,keyEncipherment")
                  .Build();
    const vortest::Bytes p12 =
        vortest::MakeP12(signer_.key, &signer_, {&f.intermediate, &f.root}, "p12");
    imported_ = VorImportP12(token_, p12.data(), static_cast<int>(p12.size()), "p12");
    certificates_ = VorGetCertificates(imported_);
    certificate_ = VorGetAt(certificates_, 0);
    ok_ = VorIsCallSuccessful(imported_) == 1 && certificate_ != nullptr;
  }

  ~Setup() {
    VorRelease(certificate_);
    VorRelease(certificates_);
    VorRelease(imported_);
    VorRelease(token_);
    VorRelease(store_);
    VorRelease(store_result_);
    VorRelease(session_result_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool ok() const { return ok_; }
  VorHandle token() const { return token_; }
  VorHandle certificate() const { return certificate_; }
  const std::string& serial() const { return serial_; }
  EVP_PKEY* key() const { return signer_.key; }

 private:
  std::string folder_;
  std::string serial_;
  VorHandle session_result_ = nullptr;
  VorHandle store_result_ = nullptr;
  VorHandle store_ = nullptr;
  VorHandle token_ = nullptr;
  VorHandle imported_ = nullptr;
  VorHandle certificates_ = nullptr;
  VorHandle certificate_ = nullptr;
  vortest::TestCert signer_;
  bool ok_ = false;
};

// The same key reached directly: its own logged-in session on the token and the key's handle.
class BareKey {
 public:
  explicit BareKey(const std::string& serial) {
    for (CK_FUNCTION_LIST_PTR functions : P11M_functionLists()) {
      CK_ULONG count = 0;
      functions->C_GetSlotList(CK_TRUE, nullptr, &count);
      std::vector<CK_SLOT_ID> slots(count);
      functions->C_GetSlotList(CK_TRUE, slots.data(), &count);
      for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (functions->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
        if (P11_trimmed(info.serialNumber, sizeof info.serialNumber) != serial) continue;
        f_ = functions;
        f_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_);
        // The library's login covers this session too (one login per application and token).
        CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
        CK_ATTRIBUTE find{CKA_CLASS, &key_class, sizeof key_class};
        CK_ULONG found = 0;
        f_->C_FindObjectsInit(session_, &find, 1);
        f_->C_FindObjects(session_, &key_, 1, &found);
        f_->C_FindObjectsFinal(session_);
      }
    }
  }
  ~BareKey() {
    if (f_ != nullptr) f_->C_CloseSession(session_);
  }
  bool ok() const { return f_ != nullptr && key_ != CK_INVALID_HANDLE; }

  // SHA-1 of `data` as a DigestInfo, signed with CKM_RSA_PKCS: the RSA work of one signature.
  bool Sign(const std::string& data) {
    static const unsigned char kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                                0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    unsigned char info[sizeof kSha1Prefix + 20];
    std::memcpy(info, kSha1Prefix, sizeof kSha1Prefix);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), info + sizeof kSha1Prefix, &length, EVP_sha1(), nullptr);
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    unsigned char signature[512];
    CK_ULONG signature_length = sizeof signature;
    return f_->C_SignInit(session_, &mechanism, key_) == CKR_OK &&
           f_->C_Sign(session_, info, sizeof info, signature, &signature_length) == CKR_OK;
  }

 private:
  CK_FUNCTION_LIST_PTR f_ = nullptr;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE key_ = CK_INVALID_HANDLE;
};

void TokenSignOpaque1K(benchmark::State& state) {
  Setup setup;
  if (!setup.ok()) {
    state.SkipWithError("token setup failed");
    return;
  }
  BareKey bare_key(setup.serial());
  if (!bare_key.ok()) {
    state.SkipWithError("key not found on the token");
    return;
  }
  const std::string content(1024, 'c');
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  TokenList list;
  Clock::duration ours{}, bare{}, search{}, refresh{};
  int64_t n = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    VorHandle result =
        VorSignOpaque(setup.token(), setup.certificate(), bytes, static_cast<int>(content.size()));
    ours += Clock::now() - start;
    if (VorIsCallSuccessful(result) != 1) state.SkipWithError("VorSignOpaque failed");
    VorRelease(result);

    start = Clock::now();
    if (!bare_key.Sign(content)) state.SkipWithError("C_Sign failed");
    bare += Clock::now() - start;

    start = Clock::now();
    P11T_refresh(list);
    refresh += Clock::now() - start;
    for (auto& entry : list.entries()) {
      TokenFacts facts;
      if (P11T_info(*entry, &facts) != CKR_OK || facts.serial != setup.serial()) continue;
      TokenObjectList objects;
      P11O_getList(*entry, &objects);
    }
    search += Clock::now() - start;
    ++n;
  }
  state.counters["ours_us"] = Micros(ours) / static_cast<double>(n);
  state.counters["bare_us"] = Micros(bare) / static_cast<double>(n);
  state.counters["search_us"] = Micros(search) / static_cast<double>(n);
  state.counters["refresh_us"] = Micros(refresh) / static_cast<double>(n);
  state.counters["ratio"] = Micros(bare) / Micros(ours);
}
// One run with a fixed count: the token configuration is fixed once the module is loaded, so
// the setup cannot be repeated in one process.
BENCHMARK(TokenSignOpaque1K)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
