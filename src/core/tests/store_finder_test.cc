// The library side of store contents: the store's four look-ups for the engine, token
// certificate records, and the split of a signer argument, on a real store file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cert_fixtures.h"
#include "core/certificate.h"
#include "core/exception.h"
#include "core/list.h"
#include "core/result.h"
#include "core/session.h"
#include "core/store.h"
#include "provider/database/database_manager.h"
#include "provider/security/engine_request.h"
#include "provider/security/issuer_visitor.h"
#include "scratch_folder.h"

namespace {

using vortest::Bytes;
using vortest::Fixtures;
using vortest::TestCert;

// Wraps fixture bytes in a SecureBuffer, built from their data pointer and size, for the engine
// and finder calls. Str turns fixture bytes into a std::string so they compare with
// SecureBuffer::ToString.
SecureBuffer Buffer(const Bytes& bytes) { return SecureBuffer(bytes.data(), bytes.size()); }
std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each test gets a fresh scratch folder, session and store file. Members are destroyed in reverse
// order of declaration, so store_ goes before session_, and both go before scratch_ removes the
// folder they live in.
class StoreFinderTest : public testing::Test {
 protected:
  // The variable is set before the session is acquired, so anything reading it sees this test's
  // scratch folder; overwrite flag 1 replaces a value left by an earlier test.
  StoreFinderTest() {
    ::setenv("VOR_REGISTRY_DIR", scratch_.path().c_str(), 1);
    session_ = VorSession::Acquire();
    // The store can only be created once the session exists, because Create takes the session; it
    // is created under "finder-pass" in the scratch folder.
    store_ = VorStore::Create(session_.get(), scratch_.File("finder.vst").c_str(), "finder-pass");
  }

  static const Fixtures& F() { return Fixtures::Get(); }

  // Builds a PKCS#12 file holding cert's key, cert and the extras under "p12-pass", then imports
  // it with that same password; the size is narrowed to int32_t for the import call.
  void ImportP12(const TestCert& cert, std::vector<const TestCert*> extras) {
    Bytes file = vortest::MakeP12(cert.key, &cert, extras, "p12-pass");
    store_->ImportP12(file.data(), static_cast<int32_t>(file.size()), "p12-pass");
  }
  // Imports the DER certificate alone, with no key; that is why FindSigner later finds no signer
  // for the signer fixture.
  void ImportCertificate(const TestCert& cert) {
    store_->ImportCertificate(cert.der.data(), static_cast<int32_t>(cert.der.size()));
  }
  // Prepare and Fields both go through the session's engine; Fields supplies the issuer-serial key
  // that the finder looks records up by.
  VorRef<VorCertificate> Prepare(const TestCert& cert) {
    return PrepareCertificateObject(session_->engine(), Buffer(cert.der));
  }
  CertificateFields Fields(const TestCert& cert) {
    return DescribeCertificateWith(session_->engine(), Buffer(cert.der));
  }

  ScratchFolder scratch_;
  VorRef<VorSession> session_;
  VorRef<VorStore> store_;
};

TEST_F(StoreFinderTest, FindSignerNeedsCertificateAndKey) {
  ImportP12(F().user, {&F().intermediate, &F().root});
  ImportCertificate(F().signer);
  EngineRequest request(store_.get(), &store_->Finder());
  request.issuerSerialKey = Fields(F().user).issuer_serial_key.Clone();
  // FindSigner starts from issuerSerialKey and fills in the certificate, the key password and the
  // private key.
  ASSERT_TRUE(store_->Finder().FindSigner(request));
  EXPECT_EQ(request.certificate.ToString(), Str(F().user.der));
  // The key password handed over is 33 bytes ending in a line feed, the same size and ending as
  // the key pass phrase decrypted in the store-secret test.
  EXPECT_EQ(request.keyPassword.size(), 33u);
  EXPECT_EQ(request.keyPassword.view().back(), '\n');
  EXPECT_FALSE(request.privateKey.empty());

  // The signer certificate is stored but has no key, so FindSigner returns false rather than
  // throwing.
  EngineRequest without_key(store_.get(), &store_->Finder());
  without_key.issuerSerialKey = Fields(F().signer).issuer_serial_key.Clone();
  EXPECT_FALSE(store_->Finder().FindSigner(without_key));
  EngineRequest unknown(store_.get(), &store_->Finder());
  // An issuer-serial key that matches no record also gives false.
  unknown.issuerSerialKey = SecureBuffer::FromView("/CN=nobody\x01");
  EXPECT_FALSE(store_->Finder().FindSigner(unknown));
}

TEST_F(StoreFinderTest, VisitIssuersHandsOverRootsFiledUnderTheIssuerName) {
  ImportCertificate(F().root);
  ImportCertificate(F().intermediate);
  ImportCertificate(F().v1_root);
  // A certificate's issuer among the stored roots.
  EngineRequest request(store_.get(), &store_->Finder());
  request.certificate = Buffer(F().user.der);
  // The visitor is built from the object whose issuer is sought; the second argument is false here
  // for a certificate and true below for a CRL.
  IssuerVisitor visitor(request.certificate, false);
  store_->Finder().VisitIssuers(request, visitor);
  ASSERT_TRUE(visitor.found());
  // Of the three stored certificates, the user certificate's issuer is the intermediate, and the
  // visitor reports it as not self-signed.
  EXPECT_EQ(visitor.issuer().ToString(), Str(F().intermediate.der));
  EXPECT_FALSE(visitor.selfSigned());
  // A CRL's issuer, when no certificate is given.
  EngineRequest crl_request(store_.get(), &store_->Finder());
  // Only crl is set and certificate stays empty, so the finder goes by the CRL's issuer.
  crl_request.crl = Buffer(F().crl_empty);
  IssuerVisitor crl_visitor(crl_request.crl, true);
  store_->Finder().VisitIssuers(crl_request, crl_visitor);
  ASSERT_TRUE(crl_visitor.found());
  EXPECT_EQ(crl_visitor.issuer().ToString(), Str(F().root.der));
  // Nothing is filed under an unknown issuer: the visitor is never called.
  static const TestCert stranger = vortest::CertBuilder("stranger")
                                       .Subject({{"CN", "Stranger"}})
                                       .Extension("keyUsage", "digitalSignature")
                                       .Build();
  // The static builds the stranger certificate once per process; its issuer is filed under none of
  // the stored certificates.
  EngineRequest lonely(store_.get(), &store_->Finder());
  lonely.certificate = Buffer(stranger.der);
  IssuerVisitor lonely_visitor(lonely.certificate, false);
  store_->Finder().VisitIssuers(lonely, lonely_visitor);
  // visited() is false: the finder never called the visitor at all.
  EXPECT_FALSE(lonely_visitor.visited());
}

TEST_F(StoreFinderTest, FindCrlAndFindCertificate) {
  store_->ImportCRL(F().crl_revoked.data(), static_cast<int32_t>(F().crl_revoked.size()));
  EngineRequest crl(store_.get(), &store_->Finder());
  // The CRL is looked up by the issuer name in slash form. The same request is reused below with
  // another name, which finds nothing because only this one CRL is stored.
  crl.issuerName = SecureBuffer::FromView("/C=DE/O=Vor Test/CN=Test Issuing CA");
  ASSERT_TRUE(store_->Finder().FindCRL(crl));
  EXPECT_EQ(crl.crl.ToString(), Str(F().crl_revoked));
  crl.issuerName = SecureBuffer::FromView("/C=DE/O=Vor Test/CN=Test Root CA");
  EXPECT_FALSE(store_->Finder().FindCRL(crl));

  ImportCertificate(F().signer);
  store_->ImportTokenCertificate("TOKEN-7", F().encrypter.der.data(),
                                 static_cast<int32_t>(F().encrypter.der.size()));
  // FindCertificate finds both the plainly imported signer and the token-imported encrypter by
  // their issuer-serial keys, so token records are reached through the same look-up.
  for (const TestCert* cert : {&F().signer, &F().encrypter}) {
    EngineRequest request(store_.get(), &store_->Finder());
    request.issuerSerialKey = Fields(*cert).issuer_serial_key.Clone();
    ASSERT_TRUE(store_->Finder().FindCertificate(request));
    EXPECT_EQ(request.certificate.ToString(), Str(cert->der));
  }
  EngineRequest missing(store_.get(), &store_->Finder());
  missing.issuerSerialKey = Fields(F().two_cns).issuer_serial_key.Clone();
  // two_cns was never imported.
  EXPECT_FALSE(store_->Finder().FindCertificate(missing));
}

TEST_F(StoreFinderTest, TokenCertificateRecordsAndRemoval) {
  VorRefResult result = store_->ImportTokenCertificate(
      "TOKEN-7", F().encrypter.der.data(), static_cast<int32_t>(F().encrypter.der.size()));
  const std::string isk = Fields(F().encrypter).issuer_serial_key.ToString();
  DatabaseManager& file = store_->database();
  // A token certificate gets two records. "O" + issuer-serial key + token id holds the DER, and
  // "T" + token id + issuer-serial key holds the O record's key. For TOKEN-7 the T value is
  // therefore exactly o_key.
  const std::string o_key = "O" + isk + "TOKEN-7", t_key = "TTOKEN-7" + isk;
  EXPECT_EQ(file.Get(SecureBuffer::FromView(o_key)).ToString(), Str(F().encrypter.der));
  EXPECT_EQ(file.Get(SecureBuffer::FromView(t_key)).ToString(), o_key);

  // The import result lists the new object under the certificate type as a VorTokenCertificate,
  // whose Location attribute is the token id.
  VorList* listed = result->list(kVorTypeCertificate);
  ASSERT_NE(listed, nullptr);
  auto* token_certificate = dynamic_cast<VorTokenCertificate*>(listed->at(0));
  ASSERT_NE(token_certificate, nullptr);
  EXPECT_EQ(token_certificate->attributes()->GetAttributeByName("Location", false)->value().view(),
            "TOKEN-7");

  // Found again from its record: the identifier is what follows the issuer-serial key.
  VorRefResult found = store_->ListCertificates();
  // Listing rebuilds the object from its O record. at(0) relies on the encrypter being the only
  // certificate in this store.
  auto* again = dynamic_cast<VorTokenCertificate*>(found->list(kVorTypeCertificate)->at(0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->token_id().view(), "TOKEN-7");
  EXPECT_EQ(again->record_key().view(), o_key);
  // No token "TOKEN-7" is present: the token layer cannot find it (17).
  try {
    // With the token absent, IsPrivateKeyAvailable throws kVorNoToken instead of returning false.
    again->IsPrivateKeyAvailable(store_.get());
    ADD_FAILURE() << "a missing token was asked for its key";
  } catch (const VorException& failure) {
    EXPECT_EQ(failure.code(), kVorNoToken);
  }

  // Remove deletes both the O record and the T record.
  store_->Remove(again);
  EXPECT_FALSE(file.Exists(SecureBuffer::FromView(o_key)));
  EXPECT_FALSE(file.Exists(SecureBuffer::FromView(t_key)));

  try {
    // A CA certificate is refused as a token certificate with code 39, and the exception carries
    // the function name VorStore::TokenImportCertificate exactly as written.
    store_->ImportTokenCertificate("TOKEN-7", F().root.der.data(),
                                   static_cast<int32_t>(F().root.der.size()));
    ADD_FAILURE() << "a CA certificate became a token certificate";
  } catch (const VorException& failure) {
    EXPECT_EQ(failure.code(), 39);
    EXPECT_EQ(failure.function_name().view(), "VorStore::TokenImportCertificate");
  }
}

// One case of the signer split: the fixtures in the list, the signer expected (index into
// the list, -1 for a failure) and the failure code.
struct SplitCase {
  const char* label;
  // These are pointers to Fixtures members, so the cases can be written before Fixtures::Get()
  // builds the fixtures; the test resolves them with F().*member.
  std::vector<const TestCert Fixtures::*> members;
  // When set, a non-certificate attribute is appended after the certificates.
  bool with_attribute;
  int signer;
  // This code is only compared when SortCertificates throws.
  int32_t code;
};

// The split tests reuse the store fixture's session and engine, so Prepare works in them.
class SignerSplit : public StoreFinderTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SignerSplit, PicksTheSignerOrFails) {
  const SplitCase& c = GetParam();
  VorRef<VorList> list = MakeVor<VorList>();
  // members keeps each prepared certificate alive while the list holds raw pointers to it, and
  // lets the expected signer be compared by pointer.
  std::vector<VorRef<VorCertificate>> members;
  for (auto member : c.members) {
    members.push_back(Prepare(F().*member));
    list->Append(members.back().get());
  }
  VorRef<VorAttribute> attribute = MakeVor<VorAttribute>("Subject", "x");
  if (c.with_attribute) list->Append(attribute.get());
  try {
    // If no exception is thrown for a failure case (signer -1), ASSERT_GE fails and reports the
    // code that was expected.
    SortedCertificates sorted = SortCertificates(list.get());
    ASSERT_GE(c.signer, 0) << "expected code " << c.code;
    EXPECT_EQ(sorted.signer.get(), members[static_cast<size_t>(c.signer)].get());
    // others holds every member except the signer. For example, with encrypter and signer the
    // signer is index 1 and one certificate remains in others.
    EXPECT_EQ(sorted.others->count(), members.size() - 1);
    for (const VorRef<VorBase>& other : *sorted.others) EXPECT_NE(other.get(), sorted.signer.get());
  } catch (const VorException& failure) {
    EXPECT_EQ(failure.code(), c.code);
    EXPECT_EQ(failure.function_name().view(), "VorContainer::SortCertificates");
  }
}

// The label becomes the test name, so labels must be unique valid identifiers. In dual_use_first
// the user certificate at index 0 is chosen over the encrypter.
INSTANTIATE_TEST_SUITE_P(
    Lists, SignerSplit,
    testing::Values(
        SplitCase{
            "encryption_then_signing", {&Fixtures::encrypter, &Fixtures::signer}, false, 1, 0},
        SplitCase{"dual_use_first", {&Fixtures::user, &Fixtures::encrypter}, false, 0, 0},
        SplitCase{"two_signing_only", {&Fixtures::signer, &Fixtures::two_cns}, false, -1, 33},
        SplitCase{"empty", {}, false, -1, 12},
        SplitCase{"attribute_in_list", {&Fixtures::signer}, true, -1, 13},
        SplitCase{"ca_in_list", {&Fixtures::signer, &Fixtures::root}, false, -1, 13},
        SplitCase{"no_signer", {&Fixtures::encrypter}, false, -1, 32}),
    [](const testing::TestParamInfo<SplitCase>& p) { return p.param.label; });

// A lone encrypter passed directly becomes the signer, whereas a list holding only the encrypter
// fails with 32 (the no_signer case).
TEST_F(StoreFinderTest, SingleCertificateSignsAndOtherArgumentsAreRefused) {
  VorRef<VorCertificate> single = Prepare(F().encrypter);
  SortedCertificates sorted = SortCertificates(single.get());
  EXPECT_EQ(sorted.signer.get(), single.get());
  EXPECT_EQ(sorted.others->count(), 0u);
  VorRef<VorCertificate> ca = Prepare(F().root);
  // A CA certificate and a null pointer are both refused with code 8.
  for (VorBase* argument : {static_cast<VorBase*>(ca.get()), static_cast<VorBase*>(nullptr)}) {
    try {
      SortCertificates(argument);
      ADD_FAILURE() << "accepted a signer argument that is neither a list nor a signing kind";
    } catch (const VorException& failure) {
      EXPECT_EQ(failure.code(), 8);
    }
  }
}

}  // namespace
