// PKCS#12 import and export through the engine, with the issuer look-ups answered by a small
// in-memory finder, and interoperability with the `openssl pkcs12` tool in both directions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

#include "cert_fixtures.h"
#include "core/certificate.h"
#include "core/exception.h"
#include "core/records.h"
#include "provider/security/describe.h"
#include "provider/security/engine_request.h"
#include "provider/security/openssl_engine.h"

namespace {

using vortest::Bytes;
using vortest::CertBuilder;
using vortest::Fixtures;
using vortest::TestCert;

// The key pass phrase of a store: 32 base64 characters and a line feed.
const std::string kKeyPassword = "c2VjcmV0LXN0b3JlLWtleS1mb3ItdGVzdHM=\n";

SecureBuffer Buffer(const Bytes& bytes) { return SecureBuffer(bytes.data(), bytes.size()); }
SecureBuffer Buffer(const std::string& text) { return SecureBuffer::FromView(text); }
std::string Text(const SecureBuffer& buffer) { return buffer.ToString(); }

// Answers VisitIssuers from a list of CA certificates, handing over those whose one-line
// subject begins with the sought issuer name, in list order.
class ListFinder final : public StoreFinder {
 public:
  explicit ListFinder(std::vector<const TestCert*> cas) : cas_(std::move(cas)) {}
  bool FindSigner(EngineRequest&) override { return false; }
  bool FindCRL(EngineRequest&) override { return false; }
  bool FindCertificate(EngineRequest&) override { return false; }
  void VisitIssuers(EngineRequest& request, CertificateVisitor& visitor) override {
    vor::CertificateDescription sought =
        vor::DescribeCertificateDer(request.certificate.data(), request.certificate.size());
    for (const TestCert* ca : cas_) {
      std::string subject = vor::OneLineName(X509_get_subject_name(ca->cert.get()));
      if (subject.rfind(sought.issuer_name, 0) != 0) continue;
      if (!visitor.Visit(Buffer(ca->der))) return;
    }
  }

 private:
  std::vector<const TestCert*> cas_;
};

class P12Test : public testing::Test {
 protected:
  static OpenSSLEngine& Engine() {
    static OpenSSLEngine* engine = new OpenSSLEngine();
    return *engine;
  }

  // Runs ImportP12 on `file` and returns the request for inspection.
  static void Import(EngineRequest& request, const Bytes& file, const std::string& password) {
    request.input = Buffer(file);
    request.passPhrase = Buffer(password);
    request.keyPassword = Buffer(kKeyPassword);
    Engine().ImportP12(request);
  }

  template <typename Exception>
  static void ExpectFailure(const std::function<void()>& body, const char* function, int32_t code) {
    try {
      body();
      ADD_FAILURE() << "expected a failure named " << function;
    } catch (const Exception& failure) {
      EXPECT_EQ(failure.function_name().view(), function);
      if (code >= 0) {
        EXPECT_EQ(failure.code(), code);
      }
    }
  }

  static const Fixtures& F() { return Fixtures::Get(); }
};

VorCertificate* CertificateAt(VorList* list, size_t index) {
  return dynamic_cast<VorCertificate*>(list->at(index));
}

TEST_F(P12Test, ImportSplitsUserCertificateRootsAndEncryptedKey) {
  Bytes file = vortest::MakeP12(F().user.key, &F().user, {&F().intermediate, &F().root}, "pw1234");
  EngineRequest request;
  Import(request, file, "pw1234");

  ASSERT_EQ(request.certificates->count(), 1u);
  VorCertificate* user = CertificateAt(request.certificates.get(), 0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->type(), kVorTypeUserCertificate);
  EXPECT_EQ(Text(user->der()), std::string(F().user.der.begin(), F().user.der.end()));
  EXPECT_EQ(Text(user->record_key()), "C" + Text(user->fields().issuer_serial_key));

  ASSERT_EQ(request.roots->count(), 2u);
  const TestCert* expected_roots[] = {&F().intermediate, &F().root};
  for (size_t i = 0; i < 2; ++i) {
    VorCertificate* root = CertificateAt(request.roots.get(), i);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type(), kVorTypeRootCertificate);
    EXPECT_EQ(Text(root->der()),
              std::string(expected_roots[i]->der.begin(), expected_roots[i]->der.end()));
    EXPECT_EQ(Text(root->record_key()), "R" + Text(root->fields().subject_serial_key));
  }

  ASSERT_EQ(request.containers->count(), 1u);
  auto* container = dynamic_cast<VorKeyContainer*>(request.containers->at(0));
  ASSERT_NE(container, nullptr);
  Bytes modulus = vortest::RsaModulus(F().user.key);
  EXPECT_EQ(Text(container->record_key()), "K" + std::string(modulus.begin(), modulus.end()));

  // The container is PKCS#8 under pbeWithMD5AndDES-CBC, 2048 iterations, 8-byte salt, and
  // opens with the key pass phrase to the imported key.
  const unsigned char* p = container->encrypted_key().data();
  X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(container->encrypted_key().size()));
  ASSERT_NE(sig, nullptr);
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(sig, &algorithm, nullptr);
  const ASN1_OBJECT* oid = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&oid, &parameter_type, &parameter, algorithm);
  ASSERT_EQ(parameter_type, V_ASN1_SEQUENCE);
  EXPECT_EQ(OBJ_obj2nid(oid), NID_pbeWithMD5AndDES_CBC);
  const ASN1_STRING* sequence = static_cast<const ASN1_STRING*>(parameter);
  const unsigned char* q = ASN1_STRING_get0_data(sequence);
  PBEPARAM* pbe = d2i_PBEPARAM(nullptr, &q, ASN1_STRING_length(sequence));
  ASSERT_NE(pbe, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(pbe->iter), 2048);
  EXPECT_EQ(ASN1_STRING_length(pbe->salt), 8);
  PBEPARAM_free(pbe);
  X509_SIG_free(sig);

  vor::openssl::EvpPkeyPtr opened =
      Engine().OpenPrivateKey(container->encrypted_key(), Buffer(kKeyPassword));
  EXPECT_EQ(EVP_PKEY_eq(opened.get(), F().user.key), 1);
  // Not an OpenSSL text: a key pass phrase that does not open the key is a wrong password.
  ExpectFailure<VorException>(
      [&] { Engine().OpenPrivateKey(container->encrypted_key(), Buffer("wrong pass phrase\n")); },
      "OpenSSLEngine::OpenPrivateKey", kVorPasswordIncorrect);
}

TEST_F(P12Test, OnlyCertificateIsACaGivesRootAndKey) {
  Bytes file = vortest::MakeP12(F().root.key, &F().root, {}, "pw1234");
  EngineRequest request;
  Import(request, file, "pw1234");
  EXPECT_EQ(request.certificates->count(), 0u);
  ASSERT_EQ(request.roots->count(), 1u);
  EXPECT_EQ(CertificateAt(request.roots.get(), 0)->type(), kVorTypeRootCertificate);
  EXPECT_EQ(request.containers->count(), 1u);
}

struct ImportFailure {
  const char* label;
  int32_t code;  // VorException code, or -1 for an OpenSSLException
  const char* function;
};

class P12FailureTable : public P12Test, public testing::WithParamInterface<ImportFailure> {
 protected:
  static Bytes FileFor(const std::string& label, std::string& password) {
    const Fixtures& f = F();
    password = "pw1234";
    if (label == "non_ca_extra")
      return vortest::MakeP12(f.user.key, &f.user, {&f.root, &f.non_ca_extra}, password);
    if (label == "dsa_key") {
      static const TestCert dsa = CertBuilder("dsa-user")
                                      .Subject({{"CN", "DSA User"}})
                                      .IssuedBy(f.root)
                                      .Extension("keyUsage", "digitalSignature")
                                      .Build();
      return vortest::MakeP12(dsa.key, &dsa, {}, password);
    }
    if (label == "wrong_pass_phrase") {
      Bytes file = vortest::MakeP12(f.user.key, &f.user, {}, password);
      password = "not the password";
      return file;
    }
    if (label == "garbage") return Bytes{0x30, 0x03, 0x02, 0x01, 0x05};
    if (label == "no_certificates") return vortest::MakeP12(f.user.key, nullptr, {}, password);
    if (label == "no_keys") return vortest::MakeP12(nullptr, nullptr, {&f.root}, password);
    return {};
  }
};

TEST_P(P12FailureTable, FailsAsAWholeWithItsCode) {
  const ImportFailure& c = GetParam();
  std::string password;
  Bytes file = FileFor(c.label, password);
  EngineRequest request;
  if (c.code < 0) {
    ExpectFailure<OpenSSLException>([&] { Import(request, file, password); }, c.function, -1);
  } else {
    ExpectFailure<VorException>([&] { Import(request, file, password); }, c.function, c.code);
  }
  EXPECT_EQ(request.containers->count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, P12FailureTable,
    testing::Values(ImportFailure{"non_ca_extra", 6, "OpenSSLEngine::AddRootCertificate"},
                    ImportFailure{"dsa_key", 7, "OpenSSLUtility::GetModulus"},
                    ImportFailure{"wrong_pass_phrase", -1, "d2i_PKCS12_bio"},
                    ImportFailure{"garbage", -1, "d2i_PKCS12_bio"},
                    ImportFailure{"no_certificates", 10, "Importer::ImportP12"},
                    ImportFailure{"no_keys", 11, "Importer::ImportP12"}),
    [](const testing::TestParamInfo<ImportFailure>& p) { return p.param.label; });

// Files made by the outside tool, in its current and its legacy (RC2/3DES) form, import.
TEST_F(P12Test, FilesMadeByTheOpensslToolImport) {
  const std::string dir = vortest::ScratchDir();
  vortest::WriteFile(dir + "/tool-user.der", F().user.der);
  vortest::WriteFile(dir + "/tool-ca.der", F().intermediate.der);
  BIO* key_out = BIO_new_file((dir + "/tool-user.key").c_str(), "wb");
  ASSERT_NE(key_out, nullptr);
  PEM_write_bio_PrivateKey(key_out, F().user.key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(key_out);
  std::string pem_cert = dir + "/tool-user.pem", pem_ca = dir + "/tool-ca.pem";
  ASSERT_EQ(vortest::RunCommand("openssl x509 -inform DER -in " + dir + "/tool-user.der -out " +
                                pem_cert),
            0);
  ASSERT_EQ(
      vortest::RunCommand("openssl x509 -inform DER -in " + dir + "/tool-ca.der -out " + pem_ca),
      0);
  for (const std::string& flavour : {std::string(), std::string(" -legacy")}) {
    std::string out = dir + "/tool.p12";
    ASSERT_EQ(vortest::RunCommand("openssl pkcs12 -export" + flavour + " -in " + pem_cert +
                                  " -inkey " + dir + "/tool-user.key -certfile " + pem_ca +
                                  " -passout pass:tool-pass -out " + out),
              0)
        << flavour;
    EngineRequest request;
    Import(request, vortest::ReadFile(out), "tool-pass");
    EXPECT_EQ(request.certificates->count(), 1u) << flavour;
    EXPECT_EQ(request.roots->count(), 1u) << flavour;
    EXPECT_EQ(request.containers->count(), 1u) << flavour;
  }
}

// A PKCS#12 file read back with OpenSSL's own parser.
struct ReadBack {
  ReadBack(const SecureBuffer& der, const char* password) {
    const unsigned char* p = der.data();
    p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
    parsed = p12 != nullptr && PKCS12_parse(p12, password, &key, &cert, &chain) == 1;
  }
  ~ReadBack() {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(p12);
  }
  std::vector<std::string> ChainNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      names.push_back(vor::OneLineName(X509_get_subject_name(sk_X509_value(chain, i))));
    }
    return names;
  }
  PKCS12* p12 = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509) * chain = nullptr;
  bool parsed = false;
};

class P12ExportTest : public P12Test {
 protected:
  // The user's key container, as an import makes it.
  static SecureBuffer UserContainer() {
    Bytes file = vortest::MakeP12(F().user.key, &F().user, {}, "pw1234");
    EngineRequest request;
    Import(request, file, "pw1234");
    return dynamic_cast<VorKeyContainer*>(request.containers->at(0))->encrypted_key().Clone();
  }

  static void Encode(EngineRequest& request, const TestCert& cert, SecureBuffer container,
                     const std::string& password) {
    request.certificate = Buffer(cert.der);
    request.privateKey = std::move(container);
    request.keyPassword = Buffer(kKeyPassword);
    request.passPhrase = Buffer(password);
    Engine().EncodeP12(request);
  }
};

TEST_F(P12ExportTest, FileHoldsKeyCertificateAndChainUpToTheStoredRoot) {
  ListFinder finder({&F().v1_root, &F().root, &F().intermediate});
  EngineRequest request(nullptr, &finder);
  Encode(request, F().user, UserContainer(), "export-pw");

  // Read back with OpenSSL.
  ReadBack file(request.output, "export-pw");
  ASSERT_TRUE(file.parsed);
  EXPECT_EQ(EVP_PKEY_eq(file.key, F().user.key), 1);
  EXPECT_EQ(X509_cmp(file.cert, F().user.cert.get()), 0);
  EXPECT_THAT(file.ChainNames(),
              testing::UnorderedElementsAre("/C=DE/O=Vor Test/CN=Test Issuing CA",
                                            "/C=DE/O=Vor Test/CN=Test Root CA"));

  // And with the outside tool, using the export password.
  const std::string path = vortest::ScratchDir() + "/exported.p12";
  vortest::WriteFile(path,
                     Bytes(request.output.data(), request.output.data() + request.output.size()));
  std::string text;
  ASSERT_EQ(vortest::RunCommand(
                "openssl pkcs12 -in " + path + " -passin pass:export-pw -nodes 2>/dev/null", &text),
            0);
  EXPECT_THAT(text, testing::HasSubstr("subject=C = DE, O = Praxis Muster"));
  EXPECT_THAT(text, testing::HasSubstr("subject=C = DE, O = Vor Test, CN = Test Issuing CA"));
  EXPECT_THAT(text, testing::HasSubstr("subject=C = DE, O = Vor Test, CN = Test Root CA"));
  EXPECT_THAT(text, testing::HasSubstr("-----BEGIN PRIVATE KEY-----"));
  EXPECT_NE(vortest::RunCommand("openssl pkcs12 -in " + path +
                                " -passin pass:wrong -nodes >/dev/null 2>&1"),
            0);
}

TEST_F(P12ExportTest, CertificateIssuedDirectlyByStoredRoot) {
  Bytes file = vortest::MakeP12(F().signer.key, &F().signer, {}, "pw1234");
  EngineRequest imported;
  Import(imported, file, "pw1234");
  ListFinder finder({&F().root});
  EngineRequest request(nullptr, &finder);
  Encode(request, F().signer,
         dynamic_cast<VorKeyContainer*>(imported.containers->at(0))->encrypted_key().Clone(),
         "export-pw");
  ReadBack exported(request.output, "export-pw");
  ASSERT_TRUE(exported.parsed);
  EXPECT_EQ(EVP_PKEY_eq(exported.key, F().signer.key), 1);
  EXPECT_THAT(exported.ChainNames(), testing::ElementsAre("/C=DE/O=Vor Test/CN=Test Root CA"));
}

TEST_F(P12ExportTest, BrokenChainsFail) {
  SecureBuffer container = UserContainer();
  // The intermediate is missing: its issuer is never visited.
  {
    ListFinder finder({&F().root});
    EngineRequest request(nullptr, &finder);
    ExpectFailure<VorException>([&] { Encode(request, F().user, container.Clone(), "pw1234"); },
                                "OpenSSLEngine::EncodeP12", 15);
  }
  // A candidate with the right name but another key is visited and rejected.
  {
    static const TestCert impostor =
        CertBuilder("impostor")
            .Subject({{"C", "DE"}, {"O", "Vor Test"}, {"CN", "Test Issuing CA"}})
            .Extension("basicConstraints", "critical,CA:TRUE")
            .Build();
    ListFinder finder({&impostor});
    EngineRequest request(nullptr, &finder);
    ExpectFailure<VorException>([&] { Encode(request, F().user, container.Clone(), "pw1234"); },
                                "OpenSSLEngine::EncodeP12", 15);
  }
  // Two cross-certified CAs, neither self-signed: the walk stops instead of looping.
  {
    static const TestCert seed_x = CertBuilder("cross-x")
                                       .Subject({{"CN", "Cross X"}})
                                       .Extension("basicConstraints", "critical,CA:TRUE")
                                       .Build();
    static const TestCert seed_y = CertBuilder("cross-y")
                                       .Subject({{"CN", "Cross Y"}})
                                       .Extension("basicConstraints", "critical,CA:TRUE")
                                       .Build();
    static const TestCert x_by_y = CertBuilder("cross-x")
                                       .Subject({{"CN", "Cross X"}})
                                       .IssuedBy(seed_y)
                                       .Extension("basicConstraints", "critical,CA:TRUE")
                                       .Build();
    static const TestCert y_by_x = CertBuilder("cross-y")
                                       .Subject({{"CN", "Cross Y"}})
                                       .IssuedBy(seed_x)
                                       .Extension("basicConstraints", "critical,CA:TRUE")
                                       .Build();
    static const TestCert leaf = CertBuilder("user")
                                     .Subject({{"CN", "Leaf Of X"}})
                                     .IssuedBy(seed_x)
                                     .Extension("keyUsage", "digitalSignature")
                                     .Build();
    ListFinder finder({&x_by_y, &y_by_x});
    EngineRequest request(nullptr, &finder);
    ExpectFailure<VorException>([&] { Encode(request, leaf, container.Clone(), "pw1234"); },
                                "OpenSSLEngine::EncodeP12", 15);
  }
}

TEST_F(P12ExportTest, KeyContainerOpenedWithAnotherPassPhraseFails) {
  ListFinder finder({&F().root, &F().intermediate});
  EngineRequest request(nullptr, &finder);
  request.certificate = Buffer(F().user.der);
  request.privateKey = UserContainer();
  request.keyPassword = Buffer("another store's pass phrase\n");
  request.passPhrase = Buffer("pw1234");
  ExpectFailure<VorException>([&] { Engine().EncodeP12(request); },
                              "OpenSSLEngine::OpenPrivateKey", kVorPasswordIncorrect);
}

}  // namespace
