// Verification of certificates and CRLs against a store (VorVerify), as a table of cases:
// validity dates, chains of stored CA certificates, the issuer's CRL, and inputs in the style
// of a path-validation test suite (RSA and DSA signatures, UTCTime and GeneralizedTime, name
// chaining, missing, stale, badly signed and wrongly issued CRLs, negative and long serial
// numbers, CRLs with unknown extensions). Every certificate and CRL is made at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "signing_test_support.h"

namespace signtest {
namespace {

using vortest::CertBuilder;
using vortest::RevokedEntry;
using Lines_ = std::vector<std::string>;

constexpr const char* kPast = "20200101000000Z";
// A validity end far enough ahead to stay valid for these tests, used as not-after for long-lived
// certificates.
constexpr const char* kFuture = "20900101000000Z";

// A small PKI: a root, an intermediate under it, and helpers for leaves.
struct Pki {
  // Built without IssuedBy, so it signs itself. Its CA flag and its certificate and CRL signing
  // usages let it anchor chains and sign CRLs.
  TestCert root = CertBuilder("verify-root")
                      .Subject({{"C", "DE"}, {"CN", "Verify Root"}})
                      .Extension("basicConstraints", "critical,CA:TRUE")
                      .Extension("keyUsage", "critical,keyCertSign,cRLSign")
                      .Build();
  // Signed by root with serial 2, so it chains to root and can sign its own CRL for the two-level
  // cases.
  TestCert intermediate = CertBuilder("verify-intermediate")
                              .Subject({{"C", "DE"}, {"CN", "Verify Intermediate"}})
                              .IssuedBy(root)
                              .Serial(2)
                              .Extension("basicConstraints", "critical,CA:TRUE")
                              .Extension("keyUsage", "critical,keyCertSign,cRLSign")
                              .Build();
  // Leaves take their serial in hex. Most cases use the default validity window; some pass other
  // windows to get expired or not-yet-valid leaves.
  TestCert Leaf(const TestCert& issuer, const std::string& cn, const std::string& serial_hex,
                const char* not_before = "20240101000000Z",
                const char* not_after = "20340101000000Z") const {
    return CertBuilder("verify-leaf")
        .Subject({{"C", "DE"}, {"CN", cn}})
        .IssuedBy(issuer)
        .SerialHex(serial_hex)
        .Validity(not_before, not_after)
        .Extension("keyUsage", "digitalSignature,keyEncipherment")
        .Build();
  }
};

const Pki& P() {
  // Built once and never freed, so every test in the process shares the same certificates and keys
  // at stable addresses, which the case tables point to.
  static const Pki* pki = new Pki;
  return *pki;
}

// A copy of `cert` paired with another key: what it signs does not verify with its key.
TestCert WithOtherKey(const TestCert& cert) {
  // Copies the certificate and its DER but swaps in the impostor key. Anything signed with the
  // copy carries the original's name as issuer, yet its signature fails against the stored
  // original.
  TestCert other;
  other.cert.reset(X509_dup(cert.cert.get()));
  other.key = vortest::CachedKey("verify-impostor");
  other.der = cert.der;
  return other;
}

// `crl` with a non-critical extension of an unknown type, signed again by `issuer`.
Bytes WithUnknownExtension(const Bytes& crl_der, const TestCert& issuer) {
  // Parses the CRL, appends the extension and encodes it again. It must be signed again with
  // SHA-256, because adding an extension changes the signed content and would break the old
  // signature.
  const unsigned char* cursor = crl_der.data();
  X509_CRL* crl = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(crl_der.size()));
  ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
  // Criticality 0 makes the extension non-critical; the case using this CRL expects the usual
  // passing checks.
  X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
  X509_CRL_add_ext(crl, extension, -1);
  X509_CRL_sign(crl, issuer.key, EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl, &der);
  // The DER is copied into Bytes before OpenSSL's buffer is freed.
  Bytes out(der, der + length);
  OPENSSL_free(der);
  X509_EXTENSION_free(extension);
  ASN1_OCTET_STRING_free(value);
  ASN1_OBJECT_free(oid);
  X509_CRL_free(crl);
  return out;
}

// Each case gets its own store file, so the CAs and CRLs stored for one case are never seen by
// another.
class VerifyTest : public SigningTest {
 protected:
  // A fresh store holding `cas` (as root certificates) and `crls`.
  Owned StoreWith(const std::string& name, const std::vector<const TestCert*>& cas,
                  const std::vector<Bytes>& crls) {
    // CAs are imported first, then CRLs. A failed import only records a non-fatal failure labelled
    // with the store name, and the store is returned anyway.
    Owned fresh = CreateStore(PathOf(name + ".vst"), kPassword);
    for (const TestCert* ca : cas) {
      EXPECT_TRUE(Consume(VorImportCertificate(fresh.get(), ca->der.data(),
                                               static_cast<int>(ca->der.size())))
                      .ok)
          << name;
    }
    for (const Bytes& crl : crls) {
      EXPECT_TRUE(Consume(VorImportCRL(fresh.get(), crl.data(), static_cast<int>(crl.size()))).ok)
          << name;
    }
    return fresh;
  }
  // Prepares the certificate as a library object, verifies it against `in`, and turns the result
  // into an Answer through Take.
  Answer VerifyIn(VorHandle in, const TestCert& cert) {
    Owned object = Prepared(cert);
    return Take(VorVerify(in, object.get()));
  }
};

// Checks of a certificate under the root directly, with the root's current CRL.
const Lines_ kDirect = {"Not Before=OK",  "Not After=OK",      "Certificate Signature=OK",
                        "CRL Current=OK", "CRL Signature=OK", "CRL Check=OK"};

// Each case builds a store, verifies one subject and compares the ordered check lines. The call
// itself must succeed even when checks fail, because a failed check shows up as a line, not as a
// failed outcome.
TEST_F(VerifyTest, CertificateCases) {
  const Pki& p = P();
  // Revokes serial 66 from a date already past and serial 67 from a far-future date, which gives
  // the "revoked" and "revoked from a future date" results.
  const Bytes root_crl = CurrentCrl(p.root, {{"66", "20240301000000Z"}, {"67", "20880101000000Z"}});
  const Bytes intermediate_crl = CurrentCrl(p.intermediate);
  // Its next-update time is in the past, which makes it stale.
  const Bytes stale_crl = vortest::MakeCrl(p.root, {}, "20240101000000Z", "20240201000000Z");
  // Issued under the root's name but signed by the impostor key, so its signature fails against
  // the stored root.
  const Bytes forged_crl = CurrentCrl(WithOtherKey(p.root));
  const TestCert direct = p.Leaf(p.root, "Direct", "10");
  const TestCert deep = p.Leaf(p.intermediate, "Deep", "11");
  const TestCert expired = p.Leaf(p.root, "Expired", "12", "20200101000000Z", "20230101000000Z");
  const TestCert early = p.Leaf(p.root, "Early", "13", "20800101000000Z", kFuture);
  // Serials 66 and 67 match the two entries of root_crl.
  const TestCert revoked = p.Leaf(p.root, "Revoked", "66");
  const TestCert revoked_later = p.Leaf(p.root, "Revoked Later", "67");
  const std::string broken = "FAIL - Broken Chain - CN=Verify Root, C=DE";
  const std::string no_crl = "FAIL - No CRL Found for Issuer - CN=Verify Root, C=DE";

  // In the expectations, a missing issuer replaces Certificate Signature with Chain Check. With no
  // CRL for the issuer, the three CRL lines collapse into one CRL Chain Check. A chain through the
  // intermediate repeats the date and signature checks once per certificate before the CRL checks,
  // and a CA subject gets no CRL checks at all.
  struct Case {
    const char* label;
    std::vector<const TestCert*> cas;
    std::vector<Bytes> crls;
    const TestCert* subject;
    Lines_ expected;
  } cases[] = {
      {"issued by the stored root", {&p.root}, {root_crl}, &direct, kDirect},
      {"chain through an intermediate",
       {&p.root, &p.intermediate},
       {root_crl, intermediate_crl},
       &deep,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK", "Not Before=OK",
        "Not After=OK", "Certificate Signature=OK", "CRL Current=OK", "CRL Signature=OK",
        "CRL Check=OK"}},
      {"missing issuer", {}, {}, &direct,
       {"Not Before=OK", "Not After=OK", "Chain Check=" + broken, "CRL Chain Check=" + no_crl}},
      {"missing issuer, CRL filed for it", {}, {root_crl}, &direct,
       {"Not Before=OK", "Not After=OK", "Chain Check=" + broken, "CRL Current=OK",
        "Issuer Check=" + broken, "CRL Check=OK"}},
      {"intermediate missing", {&p.root}, {intermediate_crl}, &deep,
       {"Not Before=OK", "Not After=OK",
        "Chain Check=FAIL - Broken Chain - CN=Verify Intermediate, C=DE", "CRL Current=OK",
        "Issuer Check=FAIL - Broken Chain - CN=Verify Intermediate, C=DE", "CRL Check=OK"}},
      {"expired", {&p.root}, {root_crl}, &expired,
       {"Not Before=OK", "Not After=FAIL", "Certificate Signature=OK", "CRL Current=OK",
        "CRL Signature=OK", "CRL Check=OK"}},
      {"not yet valid", {&p.root}, {root_crl}, &early,
       {"Not Before=FAIL", "Not After=OK", "Certificate Signature=OK", "CRL Current=OK",
        "CRL Signature=OK", "CRL Check=OK"}},
      {"revoked", {&p.root}, {root_crl}, &revoked,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK", "CRL Current=OK",
        "CRL Signature=OK", "CRL Revocation=FAIL - Certificate in CRL List"}},
      {"revoked from a future date", {&p.root}, {root_crl}, &revoked_later,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK", "CRL Current=OK",
        "CRL Signature=OK", "CRL Revocation=FAIL - Certificate in CRL List but not Active"}},
      {"no CRL", {&p.root}, {}, &direct,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK", "CRL Chain Check=" + no_crl}},
      {"stale CRL", {&p.root}, {stale_crl}, &direct,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK",
        "CRL Current=FAIL - Download a CURRENT CRL", "CRL Signature=OK", "CRL Check=OK"}},
      {"CRL not signed by its issuer", {&p.root}, {forged_crl}, &direct,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK", "CRL Current=OK",
        "CRL Signature=FAIL", "CRL Check=OK"}},
      {"CA certificate: no CRL checks", {&p.root}, {root_crl}, &p.intermediate,
       {"Not Before=OK", "Not After=OK", "Certificate Signature=OK"}},
  };
  // The running index gives each case's store a distinct file name.
  int index = 0;
  for (const Case& c : cases) {
    Owned in = StoreWith("case" + std::to_string(index++), c.cas, c.crls);
    Answer answer = VerifyIn(in.get(), *c.subject);
    // ASSERT ends the whole loop at the first case whose verification call itself fails.
    ASSERT_TRUE(answer.outcome.ok) << c.label << ": " << answer.outcome.text;
    EXPECT_EQ(Lines(answer.checks), c.expected) << c.label;
  }
}

TEST_F(VerifyTest, ResultObjectsCarryNameCodeTextSubjectAndObject) {
  const Pki& p = P();
  const Bytes root_crl = CurrentCrl(p.root, {{"66", "20240301000000Z"}});
  Owned in = StoreWith("objects", {&p.root}, {root_crl});
  const TestCert revoked = p.Leaf(p.root, "Revoked", "66");
  Owned certificate = Prepared(revoked);
  // Either order of store and certificate.
  Owned result(VorVerify(certificate.get(), in.get()));
  ASSERT_EQ(VorIsCallSuccessful(result.get()), 1);
  Owned results(VorGetResults(result.get()));
  // Six results, as in the direct case that ends in a revocation failure: two dates, certificate
  // signature, CRL currency, CRL signature and revocation. This is why index 4 is the CRL
  // signature and index 5 the revocation.
  ASSERT_EQ(VorSize(results.get()), 6);

  Owned not_before(VorGetAt(results.get(), 0));
  EXPECT_EQ(NameOf(not_before.get()), "Not Before");
  EXPECT_EQ(VorIsCallSuccessful(not_before.get()), 1);
  EXPECT_EQ(VorGetMessageCode(not_before.get()), 0);
  // A certificate check's value is the subject name of the checked certificate, while a CRL
  // check's value is the CRL issuer's name, as checked below.
  EXPECT_EQ(ValueOf(not_before.get()), "CN=Revoked, C=DE");
  Owned attributes(VorGetAttributes(not_before.get()));
  const auto pairs = AttributePairs(attributes.get());
  ASSERT_EQ(pairs.size(), 3u);
  // Attributes come in the order message text, line number, file name. The line number is only
  // checked to be positive.
  EXPECT_EQ(pairs[0], std::make_pair(std::string("Message Text"), std::string("OK")));
  EXPECT_EQ(pairs[1].first, "Line Number");
  EXPECT_GT(std::stoi(pairs[1].second), 0);
  EXPECT_EQ(pairs[2], std::make_pair(std::string("File Name"), std::string("verification.cc")));
  // Each result carries the objects it is about: the certificate for certificate checks, the CRL
  // for CRL checks, and both for the revocation check.
  Owned about(VorGetCertificates(not_before.get()));
  ASSERT_EQ(VorSize(about.get()), 1);
  Owned about_certificate(VorGetAt(about.get(), 0));
  // The value of a certificate object is its DER encoding.
  EXPECT_EQ(ValueOf(about_certificate.get()), Str(revoked.der));

  Owned crl_signature(VorGetAt(results.get(), 4));
  EXPECT_EQ(NameOf(crl_signature.get()), "CRL Signature");
  EXPECT_EQ(ValueOf(crl_signature.get()), "CN=Verify Root, C=DE");
  Owned crls(VorGetCRLs(crl_signature.get()));
  ASSERT_EQ(VorSize(crls.get()), 1);
  Owned crl(VorGetAt(crls.get(), 0));
  EXPECT_EQ(ValueOf(crl.get()), Str(root_crl));

  // The revocation result is failed, names the certificate and holds both objects.
  Owned revocation(VorGetAt(results.get(), 5));
  EXPECT_EQ(NameOf(revocation.get()), "CRL Revocation");
  EXPECT_EQ(VorIsCallSuccessful(revocation.get()), 0);
  EXPECT_EQ(VorGetMessageCode(revocation.get()), 8);
  EXPECT_EQ(Read(revocation.get()).text, "FAIL - Certificate in CRL List");
  EXPECT_EQ(ValueOf(revocation.get()), "CN=Revoked, C=DE");
  Owned revocation_crls(VorGetCRLs(revocation.get()));
  Owned revocation_certificates(VorGetCertificates(revocation.get()));
  EXPECT_EQ(VorSize(revocation_crls.get()), 1);
  EXPECT_EQ(VorSize(revocation_certificates.get()), 1);

  // Listing and finding the results of the verification's result.
  Answer listed = Take(VorListResults(result.get()));
  EXPECT_EQ(listed.checks.size(), 6u);
  Owned criteria(VorNewList());
  // Of the six results only the revocation's message starts with FAIL, and it is the only one this
  // criterion finds.
  Owned failed_text(VorNewAttribute("Message Text", "FAIL*"));
  VorAdd(criteria.get(), failed_text.get());
  Answer found = Take(VorFindResults(result.get(), criteria.get()));
  EXPECT_EQ(Lines(found.checks), Lines_{"CRL Revocation=FAIL - Certificate in CRL List"});
  // A result without a results list has nothing to list.
  Owned certificates_listed(VorListCertificates(in.get()));
  const Outcome no_results = Take(VorListResults(certificates_listed.get())).outcome;
  EXPECT_FALSE(no_results.ok);
  EXPECT_EQ(no_results.code, 19);
}

// Verifying a CRL checks its currency and signature first, then the issuer certificate's dates and
// signature, as the expected lines show.
TEST_F(VerifyTest, CrlCases) {
  const Pki& p = P();
  const Bytes root_crl = CurrentCrl(p.root);
  const Bytes intermediate_crl = CurrentCrl(p.intermediate);
  const Bytes stale = vortest::MakeCrl(p.root, {}, "20240101000000Z", "20240201000000Z");
  struct Case {
    const char* label;
    std::vector<const TestCert*> cas;
    const Bytes* crl;
    Lines_ expected;
  } cases[] = {
      {"root's CRL", {&p.root}, &root_crl,
       {"CRL Current=OK", "CRL Signature=OK", "Not Before=OK", "Not After=OK",
        "Certificate Signature=OK"}},
      // The intermediate's dates and its signature by the self-signed root, which ends the walk.
      {"intermediate's CRL", {&p.root, &p.intermediate}, &intermediate_crl,
       {"CRL Current=OK", "CRL Signature=OK", "Not Before=OK", "Not After=OK",
        "Certificate Signature=OK"}},
      {"issuer not stored", {}, &root_crl,
       {"CRL Current=OK", "Issuer Check=FAIL - Broken Chain - CN=Verify Root, C=DE"}},
      {"stale", {&p.root}, &stale,
       {"CRL Current=FAIL - Download a CURRENT CRL", "CRL Signature=OK", "Not Before=OK",
        "Not After=OK", "Certificate Signature=OK"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    // These stores hold only CAs; the CRL under test is prepared and verified, never imported.
    Owned in = StoreWith("crl" + std::to_string(index++), c.cas, {});
    // The CRL is prepared with the session, not the store, and the first entry of the prepared
    // result's CRL list is the object verified.
    Owned prepared_result(
        VorPrepareCRL(session(), c.crl->data(), static_cast<int>(c.crl->size())));
    Owned list(VorGetCRLs(prepared_result.get()));
    Owned crl(VorGetAt(list.get(), 0));
    Answer answer = Take(VorVerify(in.get(), crl.get()));
    ASSERT_TRUE(answer.outcome.ok) << c.label;
    EXPECT_EQ(Lines(answer.checks), c.expected) << c.label;
  }
  // Something that is neither a certificate nor a CRL.
  Owned attribute(VorNewAttribute("a", "b"));
  // Any object that is neither a certificate nor a CRL makes the verification call itself fail.
  EXPECT_EQ(Take(VorVerify(store(), attribute.get())).outcome.code, 8);
}

// Cases in the manner of a path-validation test suite. Each names the CA certificates and
// the CRLs stored, the certificate verified, and the results expected.
TEST_F(VerifyTest, PathValidationStyleCases) {
  const Pki& p = P();
  // The CA for the DSA row; it signs itself and its own CRL.
  const TestCert dsa_ca = CertBuilder("dsa-verify-ca")
                              .Subject({{"CN", "DSA CA"}})
                              .Extension("basicConstraints", "critical,CA:TRUE")
                              .Build();
  // Its validity begins well before the start of the UTCTime leaf issued under it.
  const TestCert old_root = CertBuilder("verify-old-root")
                                .Subject({{"CN", "Old Root"}})
                                .Validity("19980101000000Z", kFuture)
                                .Extension("basicConstraints", "critical,CA:TRUE")
                                .Build();
  // Same key as the root, another name.
  const TestCert renamed_root = CertBuilder("verify-root")
                                    .Subject({{"C", "DE"}, {"CN", "Verify R00t"}})
                                    .Extension("basicConstraints", "critical,CA:TRUE")
                                    .Build();
  // Thirty bytes, more than any machine integer holds. The leading 7F keeps the top bit clear, so
  // the serial stays positive.
  const std::string long_serial = "7F0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D";
  const Bytes root_crl = CurrentCrl(p.root);
  // Revokes -1F and the long serial, while the row with serial 1F expects no match, so a
  // comparison that ignores the sign would fail that row.
  const Bytes revoking_odd_serials =
      CurrentCrl(p.root, {{"-1F", "20240301000000Z"}, {long_serial, "20240301000000Z"}});
  const Lines_ revoked = {"Not Before=OK",  "Not After=OK",     "Certificate Signature=OK",
                          "CRL Current=OK", "CRL Signature=OK",
                          "CRL Revocation=FAIL - Certificate in CRL List"};
  const std::string root_name = "CN=Verify Root, C=DE";

  // Subject is held by value, since many rows build their leaf inline rather than pointing at a
  // named one.
  struct Row {
    const char* label;
    std::vector<const TestCert*> cas;
    std::vector<Bytes> crls;
    TestCert subject;
    Lines_ expected;
  };
  std::vector<Row> rows;
  rows.push_back({"RSA signatures", {&p.root}, {root_crl}, p.Leaf(p.root, "RSA", "20"), kDirect});
  rows.push_back({"DSA signatures (certificate and CRL)", {&dsa_ca}, {CurrentCrl(dsa_ca)},
                  p.Leaf(dsa_ca, "DSA", "21"), kDirect});
  rows.push_back({"UTCTime before 2000", {&old_root}, {CurrentCrl(old_root)},
                  p.Leaf(old_root, "UTCTime 1999", "22", "19990101120000Z", kFuture), kDirect});
  rows.push_back({"GeneralizedTime after 2049", {&p.root}, {root_crl},
                  p.Leaf(p.root, "Generalized 2050", "23", "20240101000000Z", "20500101000000Z"),
                  kDirect});
  rows.push_back({"expired in 1999 (UTCTime)", {&p.root}, {root_crl},
                  p.Leaf(p.root, "Expired 1999", "24", "19980101000000Z", "19991231235959Z"),
                  {"Not Before=OK", "Not After=FAIL", "Certificate Signature=OK", "CRL Current=OK",
                   "CRL Signature=OK", "CRL Check=OK"}});
  rows.push_back({"issuer name chains to no stored CA", {&p.root}, {root_crl},
                  p.Leaf(renamed_root, "Renamed Issuer", "25"),
                  {"Not Before=OK", "Not After=OK",
                   "Chain Check=FAIL - Broken Chain - CN=Verify R00t, C=DE",
                   "CRL Chain Check=FAIL - No CRL Found for Issuer - CN=Verify R00t, C=DE"}});
  // The leaf names the root as issuer and the chain is found, but the signature comes from the
  // impostor key, so only Certificate Signature fails.
  rows.push_back({"issuer name right, signature by another key", {&p.root}, {root_crl},
                  p.Leaf(WithOtherKey(p.root), "Wrong Key", "26"),
                  {"Not Before=OK", "Not After=OK", "Certificate Signature=FAIL", "CRL Current=OK",
                   "CRL Signature=OK", "CRL Check=OK"}});
  rows.push_back({"negative serial, not revoked", {&p.root}, {root_crl},
                  p.Leaf(p.root, "Negative", "-1F"), kDirect});
  rows.push_back({"negative serial, revoked", {&p.root}, {revoking_odd_serials},
                  p.Leaf(p.root, "Negative", "-1F"), revoked});
  rows.push_back({"long serial, not revoked", {&p.root}, {root_crl},
                  p.Leaf(p.root, "Long", long_serial), kDirect});
  rows.push_back({"long serial, revoked", {&p.root}, {revoking_odd_serials},
                  p.Leaf(p.root, "Long", long_serial), revoked});
  rows.push_back({"serial that differs only in sign", {&p.root}, {revoking_odd_serials},
                  p.Leaf(p.root, "Positive", "1F"), kDirect});
  rows.push_back({"CRL with an unknown extension", {&p.root},
                  {WithUnknownExtension(root_crl, p.root)}, p.Leaf(p.root, "Unknown Ext", "27"),
                  kDirect});
  rows.push_back({"CRL missing", {&p.root}, {}, p.Leaf(p.root, "No CRL", "28"),
                  {"Not Before=OK", "Not After=OK", "Certificate Signature=OK",
                   "CRL Chain Check=FAIL - No CRL Found for Issuer - " + root_name}});
  rows.push_back({"CRL badly signed", {&p.root}, {CurrentCrl(WithOtherKey(p.root))},
                  p.Leaf(p.root, "Bad CRL", "29"),
                  {"Not Before=OK", "Not After=OK", "Certificate Signature=OK", "CRL Current=OK",
                   "CRL Signature=FAIL", "CRL Check=OK"}});
  // Only the intermediate's CRL is stored, so a leaf of the root finds no CRL for its issuer, even
  // though the issuer certificate is there.
  rows.push_back({"CRL of another issuer only", {&p.root, &p.intermediate},
                  {CurrentCrl(p.intermediate)}, p.Leaf(p.root, "Wrong CRL", "2A"),
                  {"Not Before=OK", "Not After=OK", "Certificate Signature=OK",
                   "CRL Chain Check=FAIL - No CRL Found for Issuer - " + root_name}});
  // Both the issue and next-update times lie in the past, so the CRL is stale while its signature
  // still verifies.
  rows.push_back({"stale CRL", {&p.root},
                  {vortest::MakeCrl(p.root, {}, "20240101000000Z", "20240102000000Z")},
                  p.Leaf(p.root, "Stale", "2B"),
                  {"Not Before=OK", "Not After=OK", "Certificate Signature=OK",
                   "CRL Current=FAIL - Download a CURRENT CRL", "CRL Signature=OK",
                   "CRL Check=OK"}});
  int index = 0;
  for (const Row& row : rows) {
    // Each row gets a fresh store named by its index, as in the other tables.
    Owned in = StoreWith("path" + std::to_string(index++), row.cas, row.crls);
    Answer answer = VerifyIn(in.get(), row.subject);
    ASSERT_TRUE(answer.outcome.ok) << row.label << ": " << answer.outcome.text;
    EXPECT_EQ(Lines(answer.checks), row.expected) << row.label;
  }
}

}  // namespace
}  // namespace signtest
