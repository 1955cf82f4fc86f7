// Eight threads signing on one SoftHSM2 token at once: the engine's token lock serialises the
// PKCS#11 work, and every signature must verify.
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "token_test_support.h"

namespace vortest {
namespace {

constexpr int kThreads = 8;
constexpr int kSignaturesPerThread = 12;

std::string& Serial() {
  static std::string serial;
  return serial;
}

class SoftHsmEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    SoftHsm::Start(ScratchDir());
    Serial() = SoftHsm::InitToken("threads");
    ASSERT_FALSE(Serial().empty());
  }
};
const auto* const environment = testing::AddGlobalTestEnvironment(new SoftHsmEnvironment);

// True when `der` is an opaque signature over `content` by a certificate that chains to the
// test root.
bool Verifies(const std::string& der, const std::string& content) {
  const Fixtures& f = Fixtures::Get();
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  PKCS7* p7 = d2i_PKCS7(nullptr, &bytes, static_cast<long>(der.size()));
  if (p7 == nullptr) return false;
  X509_STORE* trust = X509_STORE_new();
  X509_STORE_add_cert(trust, f.root.cert.get());
  X509_STORE_add_cert(trust, f.intermediate.cert.get());
  X509_STORE_set_purpose(trust, X509_PURPOSE_ANY);
  BIO* out = BIO_new(BIO_s_mem());
  const bool ok = PKCS7_verify(p7, nullptr, trust, nullptr, out, PKCS7_BINARY) == 1;
  char* produced = nullptr;
  const long length = BIO_get_mem_data(out, &produced);
  const bool same = ok && std::string(produced, static_cast<size_t>(length)) == content;
  BIO_free(out);
  X509_STORE_free(trust);
  PKCS7_free(p7);
  return same;
}

using TokenThreadsTest = TokenStoreTest;

TEST_F(TokenThreadsTest, EightThreadsSignOnOneToken) {
  const Fixtures& f = Fixtures::Get();
  Owned token = Token(Serial());
  ASSERT_NE(token.get(), nullptr);
  ASSERT_TRUE(Consume(VorConnect(token.get(), kUserPin)).ok);
  const Bytes p12 = MakeP12(f.user.key, &f.user, {&f.intermediate}, "p12");
  Owned imported(VorImportP12(token.get(), p12.data(), static_cast<int>(p12.size()), "p12"));
  std::vector<Owned> certificates = Certificates(imported.get());
  ASSERT_EQ(certificates.size(), 1u);
  VorHandle signer = certificates[0].get();

  // One token object per thread (an object is used by one thread at a time); the certificate
  // is shared, as immutable objects may be.
  std::vector<Owned> tokens;
  for (int i = 0; i < kThreads; ++i) tokens.push_back(Token(Serial()));

  std::vector<std::vector<std::pair<std::string, std::string>>> made(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSignaturesPerThread; ++i) {
        const std::string data =
            "thread " + std::to_string(t) + " signature " + std::to_string(i) + "\n";
        Owned result(VorSignOpaque(tokens[static_cast<size_t>(t)].get(), signer,
                                   reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size())));
        if (VorIsCallSuccessful(result.get()) != 1) {
          ++failures;
          continue;
        }
        made[static_cast<size_t>(t)].emplace_back(ValueOf(result.get()), data);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  int verified = 0;
  for (const auto& signatures : made) {
    for (const auto& [der, data] : signatures) verified += Verifies(der, data) ? 1 : 0;
  }
  EXPECT_EQ(verified, kThreads * kSignaturesPerThread);
}

}  // namespace
}  // namespace vortest
