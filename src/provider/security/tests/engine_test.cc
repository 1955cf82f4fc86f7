// The engine frame: OpenSSL conventions (errors, memory BIOs, base64 as the outside tool
// writes it), the private library context, the request record, the issuer visitor, and the
// operations that are not built yet.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/list.h"
#include "gtest/gtest.h"
#include "provider/security/engine_request.h"
#include "provider/security/issuer_visitor.h"
#include "provider/security/openssl_engine.h"
#include "provider/security/openssl_support.h"

namespace {

using vor::openssl::Base64Decode;
using vor::openssl::Base64Encode;

// Output of a shell command fed `input` on its standard input (through a temporary file).
std::string RunTool(const std::string& command, const std::string& input) {
  // mkstemp replaces the trailing XXXXXX in place, so name then holds the path that the shell
  // reads and that is unlinked at the end.
  char name[] = "/tmp/vor-engine-test-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fd);
  std::string output;
  // The command reads the file through a shell redirection. popen gives its standard output, which
  // is read in 4096-byte chunks until fread returns 0.
  if (FILE* pipe = ::popen((command + " < " + name).c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
    // pclose returns the command's exit status, so a tool that fails is reported together with the
    // command text.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  ::unlink(name);
  return output;
}

TEST(OpenSSLConventions, Base64IsWhatTheOpenSSLToolWrites) {
  // A fixed seed gives the same bytes on every run. The sizes cover each remainder modulo 3 and
  // the 48-byte input at which the tool breaks its 64-character lines (47, 48, 49, 96).
  std::mt19937 random(7);
  for (size_t size : {0u, 1u, 2u, 3u, 20u, 24u, 33u, 40u, 47u, 48u, 49u, 96u, 1000u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const SecureBuffer encoded = Base64Encode(bytes.data(), bytes.size());
    // The output must match the tool byte for byte, line feeds included. The size is printed on a
    // mismatch.
    EXPECT_EQ(encoded.ToString(), RunTool("openssl base64", bytes)) << size;
    EXPECT_EQ(Base64Decode(encoded).ToString(), bytes) << size;
  }
}

TEST(OpenSSLConventions, MemoryBiosMoveBytesBothWays) {
  // Holds an embedded NUL and a high byte, 12 bytes in all. The length is given so that the
  // literal is not cut at the NUL.
  const std::string data("binary\0data\xff", 12);
  vor::openssl::BioPtr in = vor::openssl::ReadBio(data.data(), data.size());
  char back[32];
  // ReadBio hands back all 12 bytes in one read into the 32-byte buffer.
  ASSERT_EQ(BIO_read(in.get(), back, sizeof(back)), 12);
  EXPECT_EQ(std::string(back, 12), data);

  vor::openssl::BioPtr out = vor::openssl::NewMemoryBio();
  BIO_write(out.get(), data.data(), static_cast<int>(data.size()));
  // DrainBio returns what was written and leaves the BIO empty, so a second drain returns nothing.
  EXPECT_EQ(vor::openssl::DrainBio(out.get()).ToString(), data);
  EXPECT_TRUE(vor::openssl::DrainBio(out.get()).empty());

  // The test expects a BIO over an empty buffer to read 0 bytes.
  vor::openssl::BioPtr empty = vor::openssl::ReadBio(SecureBuffer());
  EXPECT_EQ(BIO_read(empty.get(), back, sizeof(back)), 0);
}

TEST(OpenSSLConventions, AFailedCallReportsOpenSSLsFirstErrorAndClearsTheQueue) {
  // Without this, errors left by earlier calls would be taken for the errors of the parse below.
  ERR_clear_error();
  const std::string garbage = "not a certificate";
  vor::openssl::BioPtr bio = vor::openssl::ReadBio(garbage.data(), garbage.size());
  // Parsing text as DER fails and leaves at least one error on the thread's queue.
  X509* parsed = d2i_X509_bio(bio.get(), nullptr);
  ASSERT_EQ(parsed, nullptr);
  // ERR_peek_error reads the oldest error without removing it, so the exception below still finds
  // it.
  const unsigned long expected = ERR_peek_error();
  ASSERT_NE(expected, 0u);
  char expected_text[1024];
  ERR_error_string_n(expected, expected_text, sizeof(expected_text));
  try {
    // The macro builds the exception from the queue. The checks below expect the first error's
    // packed code in the low 32 bits of code(), the ERR_error_string_n text of that code, and the
    // function name given to the macro.
    VOR_OPENSSL_FAIL("d2i_X509_bio");
  } catch (const OpenSSLException& failure) {
    EXPECT_EQ(failure.function_name().ToString(), "d2i_X509_bio");
    EXPECT_EQ(static_cast<unsigned long>(static_cast<uint32_t>(failure.code())), expected);
    EXPECT_EQ(failure.GetMessageText(), expected_text);
    EXPECT_EQ(failure.GetFacility(), 0x80000000u);
    // Only the base name of the file is recorded, with a line number greater than zero.
    EXPECT_EQ(failure.file().ToString(), "engine_test.cc");
    EXPECT_GT(failure.line(), 0);
  }
  // Building the exception emptied the queue.
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(OpenSSLEngineSetup, LegacyAlgorithmsLiveOnlyInTheEnginesContext) {
  OpenSSLEngine engine;
  // libraryContext() is the engine's own OSSL_LIB_CTX. DES-CBC can be fetched there only because
  // the legacy provider is loaded into that context.
  EVP_CIPHER* des = EVP_CIPHER_fetch(engine.libraryContext(), "DES-CBC", nullptr);
  EXPECT_NE(des, nullptr);
  EVP_CIPHER_free(des);
  // A null context means the default one. The legacy provider is not available there, so the same
  // fetch fails.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  EVP_CIPHER* outside = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  EXPECT_EQ(outside, nullptr);
  EVP_CIPHER_free(outside);
  // The failed fetch queued errors. They are cleared so that later checks for an empty queue start
  // clean.
  ERR_clear_error();
  // Two engines side by side (two sessions over a process's life) do not interfere.
  OpenSSLEngine second;
  // Each engine makes its own context.
  EXPECT_NE(second.libraryContext(), engine.libraryContext());
}

// The cryptographic operations are built: an empty request (no certificates, no key, no
// content) is refused with a failure of the library's own family, never taken as "not
// implemented", never a crash. The exports check their inputs before a request is made.
TEST(OpenSSLEngineSetup, OperationsRefuseAnEmptyRequest) {
  OpenSSLEngine engine;
  EngineRequest request;
  using Operation = void (OpenSSLEngine::*)(EngineRequest&);
  struct Case {
    Operation operation;
    const char* name;
  };
  const Case cases[] = {
      {&OpenSSLEngine::Envelope, "Envelope"},
      {&OpenSSLEngine::SignOpaque, "SignOpaque"},
      {&OpenSSLEngine::Decode, "Decode"},
      {&OpenSSLEngine::CheckCRL, "CheckCRL"},
  };
  for (const Case& c : cases) {
    // Each operation gets the same default request. Returning normally counts as a test failure.
    try {
      (engine.*c.operation)(request);
      ADD_FAILURE() << c.name << " accepted an empty request";
    } catch (const ComException& failure) {
      // Only a VorException carries a code to compare with kVorNotImplemented. Any other
      // ComException passes this check, but it must still name the function that failed.
      const auto* vor = dynamic_cast<const VorException*>(&failure);
      EXPECT_FALSE(vor != nullptr && vor->code() == kVorNotImplemented)
          << c.name << " answered as if it were not built";
      EXPECT_FALSE(failure.function_name().ToString().empty()) << c.name;
    }
  }
  // With no token id, HasTokenKey refreshes the token list and scans every token, so an empty
  // request must come back false.
  EXPECT_FALSE(engine.HasTokenKey(request));
}

TEST(EngineRequestRecord, ListsStartEmptyAndTypedAndDerivedRequestsShareOnlyTheStore) {
  // This is the same singleton that a default request gets as its finder, as the checks on outside
  // show.
  NullStoreFinder& null_finder = NullStoreFinder::Instance();
  VorRef<VorList> owner = MakeVor<VorList>(kVorTypeAttribute);
  // The request takes a hold on owner, which raises its hold count to 2.
  EngineRequest request(owner.get(), &null_finder);
  // Each list starts empty and is typed by the kind of element it holds. containers holds private
  // keys.
  EXPECT_EQ(request.certificates->element_type(), kVorTypeCertificate);
  EXPECT_EQ(request.roots->element_type(), kVorTypeCertificate);
  EXPECT_EQ(request.containers->element_type(), kVorTypePrivateKey);
  EXPECT_EQ(request.crls->element_type(), kVorTypeCrl);
  EXPECT_EQ(request.attributes->element_type(), kVorTypeAttribute);
  EXPECT_EQ(request.tokens->element_type(), kVorTypeToken);
  EXPECT_EQ(request.results->element_type(), kVorTypeResult);
  EXPECT_TRUE(request.certificates->empty());
  EXPECT_EQ(owner->hold_count(), 2);  // the test and the request

  request.input = SecureBuffer::FromText("input");
  // DerivedFrom shares the store and the finder but not the data: input stays empty and every list
  // is new.
  EngineRequest derived(EngineRequest::DerivedFrom{request});
  EXPECT_EQ(derived.store.get(), owner.get());
  EXPECT_EQ(derived.finder, &null_finder);
  EXPECT_TRUE(derived.input.empty());
  EXPECT_NE(derived.attributes.get(), request.attributes.get());

  // A default request has no store, yet its finder is the null finder, whose FindCRL finds
  // nothing.
  EngineRequest outside;
  EXPECT_EQ(outside.store.get(), nullptr);
  EXPECT_EQ(outside.finder, &null_finder);
  EXPECT_FALSE(outside.finder->FindCRL(outside));
}

// ---- The issuer visitor, with certificates made here ----

vor::openssl::EvpPkeyPtr NewKey() { return vor::openssl::EvpPkeyPtr(EVP_RSA_gen(1024)); }

// Version value 2 is X.509 v3, because the field is zero-based. Subject and issuer are single CN
// entries. The certificate is valid from now for 3600 seconds and is self-signed when key and
// signer are the same key.
vor::openssl::X509Ptr NewCertificate(const char* subject, const char* issuer, EVP_PKEY* key,
                                     EVP_PKEY* signer, long serial) {
  vor::openssl::X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject), -1, -1, 0);
  X509_NAME_add_entry_by_txt(X509_get_issuer_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(issuer), -1, -1, 0);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  // X509_sign returns the signature size, which is greater than 0 on success.
  EXPECT_GT(X509_sign(cert.get(), signer, EVP_sha256()), 0);
  return cert;
}

// Given a null output pointer, i2d_X509 allocates the DER itself. The bytes are copied into the
// buffer and the allocation is freed with OPENSSL_free.
SecureBuffer Der(X509* cert) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(cert, &bytes);
  SecureBuffer der(bytes, static_cast<size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

class IssuerVisitorTest : public testing::Test {
 protected:
  // The three keys are made once for the whole suite and shared by every test in it. release()
  // hands ownership to the raw pointers, which TearDownTestSuite frees.
  static void SetUpTestSuite() {
    root_key_ = NewKey().release();
    other_key_ = NewKey().release();
    leaf_key_ = NewKey().release();
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(root_key_);
    EVP_PKEY_free(other_key_);
    EVP_PKEY_free(leaf_key_);
  }
  static EVP_PKEY* root_key_;
  static EVP_PKEY* other_key_;
  static EVP_PKEY* leaf_key_;
};
EVP_PKEY* IssuerVisitorTest::root_key_ = nullptr;
EVP_PKEY* IssuerVisitorTest::other_key_ = nullptr;
EVP_PKEY* IssuerVisitorTest::leaf_key_ = nullptr;

TEST_F(IssuerVisitorTest, SkipsCandidatesThatDoNotVerifyAndStopsAtTheIssuer) {
  // Root is self-signed with serial 1. The leaf names Root as its issuer and is signed with
  // root_key_.
  auto root = NewCertificate("Root", "Root", root_key_, root_key_, 1);
  // Same name as the root, different key: only the signature tells them apart.
  auto impostor = NewCertificate("Root", "Root", other_key_, other_key_, 2);
  auto leaf = NewCertificate("Leaf", "Root", leaf_key_, root_key_, 3);

  // false means the subject is a certificate, not a CRL.
  IssuerVisitor visitor(Der(leaf.get()), false);
  EXPECT_FALSE(visitor.visited());
  // Visit returns true to ask for the next candidate. The impostor's signature does not verify the
  // leaf, and the damaged record is skipped rather than thrown.
  EXPECT_TRUE(visitor.Visit(Der(impostor.get())));
  EXPECT_TRUE(visitor.Visit(SecureBuffer::FromText("damaged record")));
  EXPECT_FALSE(visitor.found());
  // false ends the walk because root verifies the leaf. visited, found, selfSigned and issuer then
  // describe that match.
  EXPECT_FALSE(visitor.Visit(Der(root.get())));
  EXPECT_TRUE(visitor.visited());
  EXPECT_TRUE(visitor.found());
  EXPECT_TRUE(visitor.selfSigned());
  EXPECT_EQ(visitor.issuer().ToString(), Der(root.get()).ToString());
  // The failed parses and verifications along the way leave no error on the queue.
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(IssuerVisitorTest, AnIntermediateIssuerIsNotSelfSigned) {
  // The intermediate is signed with root_key_ but carries other_key_, and other_key_ signs the
  // leaf.
  auto intermediate = NewCertificate("Intermediate", "Root", other_key_, root_key_, 4);
  auto leaf = NewCertificate("Leaf", "Intermediate", leaf_key_, other_key_, 5);
  IssuerVisitor visitor(Der(leaf.get()), false);
  EXPECT_FALSE(visitor.Visit(Der(intermediate.get())));
  EXPECT_TRUE(visitor.found());
  EXPECT_FALSE(visitor.selfSigned());
}

TEST_F(IssuerVisitorTest, FindsTheIssuerOfACrl) {
  auto root = NewCertificate("Root", "Root", root_key_, root_key_, 1);
  auto impostor = NewCertificate("Root", "Root", other_key_, other_key_, 2);
  // Version value 1 is a v2 CRL. The CRL names Root's subject as its issuer and is signed with
  // root_key_, so only the true root verifies it.
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(root.get()));
  ASN1_TIME* now = ASN1_TIME_set(nullptr, time(nullptr));
  X509_CRL_set1_lastUpdate(crl, now);
  ASN1_TIME_free(now);
  ASSERT_GT(X509_CRL_sign(crl, root_key_, EVP_sha256()), 0);
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_CRL(crl, &bytes);
  const SecureBuffer der(bytes, static_cast<size_t>(length));
  OPENSSL_free(bytes);
  X509_CRL_free(crl);

  // true means the subject is a CRL.
  IssuerVisitor visitor(der, true);
  EXPECT_TRUE(visitor.Visit(Der(impostor.get())));
  EXPECT_FALSE(visitor.Visit(Der(root.get())));
  EXPECT_TRUE(visitor.found());
}

TEST_F(IssuerVisitorTest, AnUnreadableSubjectIsAnOpenSSLFailure) {
  try {
    // The constructor parses the subject at once, so garbage throws before any Visit. The name of
    // the failing parse function depends on the mode.
    IssuerVisitor visitor(SecureBuffer::FromText("garbage"), false);
    ADD_FAILURE() << "garbage accepted";
  } catch (const OpenSSLException& failure) {
    EXPECT_EQ(failure.function_name().ToString(), "d2i_X509_bio");
  }
  try {
    IssuerVisitor visitor(SecureBuffer::FromText("garbage"), true);
    ADD_FAILURE() << "garbage accepted";
  } catch (const OpenSSLException& failure) {
    EXPECT_EQ(failure.function_name().ToString(), "d2i_X509_CRL_bio");
  }
}

}  // namespace
