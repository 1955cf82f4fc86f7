// Certificate and CRL descriptions against fixtures made at test time: whole attribute lists
// in order, the derived keys and flags, and the failures of broken input.
#include "provider/security/describe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "cert_fixtures.h"
#include "core/exception.h"

namespace vor {
namespace {

using vortest::Bytes;
using vortest::Fixtures;
using vortest::TestCert;

// Goes through the plain, unmemoised describer, so the ParsedObjects test can compare the memo
// against it.
CertificateDescription Describe(const TestCert& cert) {
  return DescribeCertificateDer(cert.der.data(), cert.der.size());
}

// Fingerprints are recomputed from the fixture bytes because keys and signatures are generated
// afresh on each run, so the digests change from run to run.
std::string Md5(const Bytes& der) { return vortest::FingerprintText(der, EVP_md5()); }
std::string Sha1(const Bytes& der) { return vortest::FingerprintText(der, EVP_sha1()); }

// Copies byte for byte, so zero bytes inside the data survive.
std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The attributes every certificate starts with (rows 1 to 9 with the given common name).
std::vector<DescribedAttribute> Head(const std::string& issuer, const std::string& subject,
                                     const std::string& common_name, const std::string& serial,
                                     const std::string& signature = "sha256WithRSAEncryption",
                                     const std::string& version = "3 (0x2)") {
  // An empty common_name drops that row. The dates are CertBuilder's default validity, and
  // rsaEncryption holds because none of the fixture key names starts with "dsa".
  std::vector<DescribedAttribute> head = {{"Issuer", issuer}, {"Subject", subject}};
  if (!common_name.empty()) head.push_back({"Common Name", common_name});
  head.push_back({"Serial Number (HEX)", serial});
  head.push_back({"Not Before", "Jan  1 00:00:00 2024 GMT"});
  head.push_back({"Not After", "Jan  1 00:00:00 2034 GMT"});
  head.push_back({"Encryption Algorithm", "rsaEncryption"});
  head.push_back({"Signature Algorithm", signature});
  head.push_back({"Version (HEX)", version});
  return head;
}

std::vector<DescribedAttribute> Join(std::vector<DescribedAttribute> a,
                                     const std::vector<DescribedAttribute>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The one-line form lists name entries from the last encoded to the first, so C, which is encoded
// first, comes last. The slash form used for issuer_name and subject_name keeps encoded order.
constexpr const char* kRootName = "CN=Test Root CA, O=Vor Test, C=DE";
constexpr const char* kIssuingName = "CN=Test Issuing CA, O=Vor Test, C=DE";

TEST(DescribeCertificate, OldRootWithoutExtensions) {
  const TestCert& cert = Fixtures::Get().v1_root;
  CertificateDescription d = Describe(cert);
  const char* name = "CN=Old Root, O=Vor Test, C=DE";
  // A v1 certificate gives no key usage rows. The serial 1001 is Serial(0x1001) printed in hex.
  EXPECT_THAT(d.attributes, testing::ElementsAreArray(Join(Head(name, name, "Old Root", "1001",
                                                                "sha1WithRSAEncryption", "1 (0x0)"),
                                                           {{"MD5 Fingerprint", Md5(cert.der)},
                                                            {"SHA-1 Fingerprint", Sha1(cert.der)},
                                                            {"Is CA Cert", "Yes"}})));
  EXPECT_TRUE(d.is_ca);
  EXPECT_FALSE(d.key_encipherment);
  EXPECT_FALSE(d.digital_signature);
  EXPECT_EQ(d.subject_name, "/C=DE/O=Vor Test/CN=Old Root");
  EXPECT_EQ(d.issuer_name, d.subject_name);
}

TEST(DescribeCertificate, UserCertificateWithEveryCommonExtension) {
  const TestCert& cert = Fixtures::Get().user;
  CertificateDescription d = Describe(cert);
  // The subject's emailAddress gives the first e-mail row and subjectAltName the second. Key usage
  // a0 is digitalSignature 0x80 plus keyEncipherment 0x20.
  std::vector<DescribedAttribute> expected =
      Join(Head(kIssuingName,
                "emailAddress=erika@praxis.example, CN=Dr. Erika Muster, OU=Abrechnung, "
                "O=Praxis Muster, C=DE",
                "Dr. Erika Muster", "0123456789AB"),
           {{"E-mail Address", "erika@praxis.example"},
            {"E-mail Address", "abrechnung@praxis.example"},
            {"MD5 Fingerprint", Md5(cert.der)},
            {"SHA-1 Fingerprint", Sha1(cert.der)},
            {"Key Usage (HEX)", "a0"},
            {"Key Usage", "Digital Signature, Key Encipherment"},
            {"Is CA Cert", "No"},
            {"Extended Key Usage", "TLS Web Client Authentication"},
            {"Extended Key Usage", "E-mail Protection"}});
  EXPECT_THAT(d.attributes, testing::ElementsAreArray(expected));
  EXPECT_FALSE(d.is_ca);
  EXPECT_TRUE(d.key_encipherment);
  EXPECT_TRUE(d.digital_signature);
}

TEST(DescribeCertificate, KeysAndModulusJoinNamesAndRawSerialBytes) {
  const TestCert& cert = Fixtures::Get().user;
  CertificateDescription d = Describe(cert);
  // Serial(0x0123456789AB) encodes as these six bytes. The serial keys append them raw to the
  // slash-form names.
  const std::string serial("\x01\x23\x45\x67\x89\xAB", 6);
  EXPECT_EQ(d.issuer_name, "/C=DE/O=Vor Test/CN=Test Issuing CA");
  EXPECT_EQ(d.subject_name,
            "/C=DE/O=Praxis Muster/OU=Abrechnung/CN=Dr. Erika Muster/"
            "emailAddress=erika@praxis.example");
  EXPECT_EQ(d.issuer_serial_key, d.issuer_name + serial);
  EXPECT_EQ(d.subject_serial_key, d.subject_name + serial);
  EXPECT_EQ(d.modulus, AsString(vortest::RsaModulus(cert.key)));
  // The first byte must be non-zero, since neither the describer's modulus nor RsaModulus keeps a
  // leading zero byte.
  EXPECT_NE(static_cast<unsigned char>(d.modulus[0]), 0);
}

// Holds a pointer to member rather than a TestCert. The parameter table can then be built at
// static initialisation without generating keys, because Fixtures::Get runs only inside the test.
struct KeyUsageCase {
  const char* label;
  const TestCert Fixtures::*cert;
  const char* hex;
  const char* names;
  bool key_encipherment;
  bool digital_signature;
};

class KeyUsageTable : public testing::TestWithParam<KeyUsageCase> {};

TEST_P(KeyUsageTable, HexNamesFlagsAndCaRule) {
  const KeyUsageCase& c = GetParam();
  const TestCert& cert = Fixtures::Get().*c.cert;
  CertificateDescription d = Describe(cert);
  auto find = [&](const std::string& name) -> const DescribedAttribute* {
    for (const auto& a : d.attributes)
      if (a.name == name) return &a;
    return nullptr;
  };
  // ASSERT ends the case before the dereferences below when a row is missing.
  ASSERT_NE(find("Key Usage (HEX)"), nullptr);
  ASSERT_NE(find("Key Usage"), nullptr);
  EXPECT_EQ(find("Key Usage (HEX)")->value, c.hex);
  EXPECT_EQ(find("Key Usage")->value, c.names);
  EXPECT_EQ(d.key_encipherment, c.key_encipherment);
  EXPECT_EQ(d.digital_signature, c.digital_signature);
  // These fixtures have key usage but no basic constraints, and the expected answer is No.
  // private_ext has neither, and the expected answer there is Yes.
  EXPECT_EQ(find("Is CA Cert")->value, "No");
}

// label becomes the test name suffix. c0 is digitalSignature 0x80 plus nonRepudiation 0x40.
// encipherOnly is the lowest bit of the first byte, hence "1", and it is expected to leave the
// names text empty.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, KeyUsageTable,
    testing::Values(KeyUsageCase{"signing", &Fixtures::signer, "c0",
                                 "Digital Signature, Non-Repudiation", false, true},
                    KeyUsageCase{"encryption", &Fixtures::encrypter, "20", "Key Encipherment", true,
                                 false},
                    KeyUsageCase{"encipherOnly", &Fixtures::encipher_only, "1", "", false, false}),
    [](const testing::TestParamInfo<KeyUsageCase>& p) { return p.param.label; });

TEST(DescribeCertificate, CaCertificatesByBasicConstraints) {
  for (const TestCert* cert : {&Fixtures::Get().root, &Fixtures::Get().intermediate}) {
    CertificateDescription d = Describe(*cert);
    EXPECT_TRUE(d.is_ca);
    EXPECT_THAT(d.attributes, testing::Contains(DescribedAttribute{"Is CA Cert", "Yes"}));
    // keyCertSign 0x04 plus cRLSign 0x02 gives 6, printed without padding.
    EXPECT_THAT(d.attributes, testing::Contains(DescribedAttribute{"Key Usage (HEX)", "6"}));
    EXPECT_THAT(d.attributes,
                testing::Contains(DescribedAttribute{"Key Usage", "Sign Certificate, Sign CRL"}));
  }
  // Serial 0x2001 encodes as the two bytes 20 01.
  EXPECT_EQ(Describe(Fixtures::Get().root).subject_serial_key,
            std::string("/C=DE/O=Vor Test/CN=Test Root CA") + std::string("\x20\x01", 2));
}

TEST(DescribeCertificate, TwoCommonNamesShowFirstEncodedAsCommonName) {
  const TestCert& cert = Fixtures::Get().two_cns;
  CertificateDescription d = Describe(cert);
  // Common Name takes the first encoded CN, while the one-line subject starts with the last one.
  EXPECT_THAT(d.attributes,
              testing::ElementsAreArray(
                  Join(Head(kRootName, "CN=Second Name, CN=First Name, C=DE", "First Name", "4004"),
                       {{"MD5 Fingerprint", Md5(cert.der)},
                        {"SHA-1 Fingerprint", Sha1(cert.der)},
                        {"Key Usage (HEX)", "80"},
                        {"Key Usage", "Digital Signature"},
                        {"Is CA Cert", "No"}})));
}

TEST(DescribeCertificate, PrivateExtensionShownOnlyWhenPrintable) {
  const TestCert& cert = Fixtures::Get().private_ext;
  CertificateDescription d = Describe(cert);
  // Neither basic constraints nor key usage: the CA rule says "Yes".
  EXPECT_THAT(d.attributes,
              testing::ElementsAreArray(
                  Join(Head(kRootName, "CN=Private Extension, C=DE", "Private Extension", "4005"),
                       {{"MD5 Fingerprint", Md5(cert.der)},
                        {"SHA-1 Fingerprint", Sha1(cert.der)},
                        {"Is CA Cert", "Yes"},
                        {"1.3.6.1.4.1.55555.7", "ABC123"}})));

  // The variant with a raw DER value yields no row at all for the OID, not an empty one.
  CertificateDescription with_line_feed = Describe(Fixtures::Get().private_ext_lf);
  for (const auto& a : with_line_feed.attributes) EXPECT_NE(a.name, "1.3.6.1.4.1.55555.7");
}

TEST(DescribeCertificate, PoliciesDistributionPointsAndInformationAccess) {
  const TestCert& cert = Fixtures::Get().policies;
  CertificateDescription d = Describe(cert);
  // The Policy value is the two policy OIDs run together with no separator, as the describer
  // writes them. Rows follow the describer's order, so the user notice comes before the CPS
  // although the config lists the CPS first.
  EXPECT_THAT(
      d.attributes,
      testing::ElementsAreArray(
          Join(Head(kRootName, "CN=Policy Holder, C=DE", "Policy Holder", "4007"),
               {{"MD5 Fingerprint", Md5(cert.der)},
                {"SHA-1 Fingerprint", Sha1(cert.der)},
                {"Key Usage (HEX)", "a0"},
                {"Key Usage", "Digital Signature, Key Encipherment"},
                {"Is CA Cert", "No"},
                {"Policy", "1.3.6.1.4.1.55555.2.11.3.6.1.4.1.55555.2.2"},
                {"User Notice", "Only for claims"},
                {"CPS", "http://cps.example/cps"},
                {"CRL Distribution Point", "URI:http://crl.example/root.crl"},
                {"CRL Distribution Point", "URI:ldap://ldap.example/cn=root"},
                {"Authority Infomation Access", "OCSP - URI:http://ocsp.example/"},
                {"Authority Infomation Access", "CA Issuers - URI:http://ca.example/root.cer"}})));
}

TEST(DescribeCertificate, BrokenDerNamesTheParser) {
  Bytes der = Fixtures::Get().user.der;
  // Cuts from empty input up to one byte short must all fail in the same parser, which the
  // exception names.
  for (size_t cut : {size_t{0}, size_t{1}, der.size() / 2, der.size() - 1}) {
    try {
      DescribeCertificateDer(der.data(), cut);
      ADD_FAILURE() << "parsed a certificate cut at " << cut;
    } catch (const OpenSSLException& failure) {
      EXPECT_EQ(failure.function_name().view(), "d2i_X509_bio");
    }
  }
}

TEST(DescribeCrl, WithoutRevokedEntriesHasExactlyFiveAttributes) {
  const Bytes& der = Fixtures::Get().crl_empty;
  CrlDescription d = DescribeCrlDer(der.data(), der.size());
  // Last and next update come from MakeCrl's default arguments.
  std::vector<DescribedAttribute> expected = {{"Issuer", kRootName},
                                              {"Last Update", "Feb  1 00:00:00 2024 GMT"},
                                              {"Next Update", "Mar  1 00:00:00 2024 GMT"},
                                              {"Fingerprint (MD5)", Md5(der)},
                                              {"Fingerprint (SHA1)", Sha1(der)}};
  EXPECT_THAT(d.attributes, testing::ElementsAreArray(expected));
  EXPECT_EQ(d.issuer_name, "/C=DE/O=Vor Test/CN=Test Root CA");
}

TEST(DescribeCrl, RevokedEntriesInListOrder) {
  const Bytes& der = Fixtures::Get().crl_revoked;
  CrlDescription d = DescribeCrlDer(der.data(), der.size());
  // Each revoked row shows the serial in hex as given to MakeCrl and the revocation time in
  // parentheses, in list order.
  std::vector<DescribedAttribute> expected = {
      {"Issuer", kIssuingName},
      {"Last Update", "Feb  1 00:00:00 2024 GMT"},
      {"Next Update", "Mar  1 00:00:00 2024 GMT"},
      {"Fingerprint (MD5)", Md5(der)},
      {"Fingerprint (SHA1)", Sha1(der)},
      {"Revoked Serial#", "4001 (Jan 15 10:30:00 2024 GMT)"},
      {"Revoked Serial#", "0123456789AB (Jan 20 00:00:00 2024 GMT)"}};
  EXPECT_THAT(d.attributes, testing::ElementsAreArray(expected));
}

TEST(DescribeCrl, WithoutNextUpdateLeavesTheAttributeOut) {
  Bytes der = vortest::MakeCrl(Fixtures::Get().root, {}, "20240201000000Z", "");
  CrlDescription d = DescribeCrlDer(der.data(), der.size());
  // With nextUpdate absent the list has four rows, and the fingerprints move up one place.
  ASSERT_EQ(d.attributes.size(), 4u);
  EXPECT_EQ(d.attributes[1].name, "Last Update");
  EXPECT_EQ(d.attributes[2].name, "Fingerprint (MD5)");
}

TEST(DescribeCrl, CertificateBytesAreNotACrl) {
  const Bytes& der = Fixtures::Get().root.der;
  // The certificate DER is well formed, yet it fails in the CRL parser.
  try {
    DescribeCrlDer(der.data(), der.size());
    ADD_FAILURE() << "a certificate was described as a CRL";
  } catch (const OpenSSLException& failure) {
    EXPECT_EQ(failure.function_name().view(), "d2i_X509_CRL_bio");
  }
}

}  // namespace
// The memo answers as the plain calls do: equal descriptions and parses (also of input with
// bytes after the object, and after more objects than it holds), the same failures every
// time, and remembered signature checks that say what X509_verify says.
TEST(ParsedObjects, AnswersAsTheUnmemoisedCalls) {
  const Fixtures& f = Fixtures::Get();
  // kEntries / certs.size() rounds down, and there are 8 certificates. (kEntries/8 + 2) rounds
  // therefore make at least kEntries + 9 lookups, more than the memo holds, so later rounds meet
  // early entries that were pushed out.
  ParsedObjects memo;
  std::vector<const TestCert*> certs = {&f.v1_root, &f.root,   &f.intermediate, &f.user,
                                        &f.signer,  &f.encrypter, &f.two_cns,   &f.policies};
  // Three extra bytes follow a valid certificate. Both consumed and der_length must still equal
  // the certificate's own length.
  Bytes trailing = f.user.der;
  trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
  // Enough rounds to push the first entries out and bring them back.
  for (size_t round = 0; round < ParsedObjects::kEntries / certs.size() + 2; ++round) {
    for (const TestCert* cert : certs) {
      const CertificateDescription fresh = Describe(*cert);
      const CertificateDescription memoised =
          memo.DescribeCertificate(cert->der.data(), cert->der.size(), nullptr);
      EXPECT_EQ(memoised.attributes, fresh.attributes);
      EXPECT_EQ(memoised.issuer_serial_key, fresh.issuer_serial_key);
      EXPECT_EQ(memoised.modulus, fresh.modulus);
      EXPECT_EQ(memoised.der_length, cert->der.size());
      size_t consumed = 0;
      openssl::X509Ptr parsed =
          memo.Certificate(cert->der.data(), cert->der.size(), nullptr, &consumed);
      EXPECT_EQ(consumed, cert->der.size());
      // X509_cmp returns 0 for equal certificates, so the memo's parse must match the builder's
      // object.
      EXPECT_EQ(X509_cmp(parsed.get(), cert->cert.get()), 0);
    }
    size_t consumed = 0;
    (void)memo.Certificate(trailing.data(), trailing.size(), nullptr, &consumed);
    EXPECT_EQ(consumed, f.user.der.size());
    EXPECT_EQ(memo.DescribeCertificate(trailing.data(), trailing.size(), nullptr).der_length,
              f.user.der.size());
    for (const Bytes* crl : {&f.crl_empty, &f.crl_revoked}) {
      EXPECT_EQ(memo.DescribeCrl(crl->data(), crl->size(), nullptr).attributes,
                DescribeCrlDer(crl->data(), crl->size()).attributes);
    }
  }
  // Asked twice, so the second call on the same cut input must throw the same parser failure
  // instead of returning a remembered result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      memo.DescribeCertificate(f.user.der.data(), f.user.der.size() / 2, nullptr);
      ADD_FAILURE() << "described a cut certificate";
    } catch (const OpenSSLException& failure) {
      EXPECT_EQ(failure.function_name().view(), "d2i_X509_bio");
    }
  }
  // The intermediate signed the user certificate, the root did not.
  const auto check = [&](const TestCert& subject, const TestCert& issuer) {
    // The callback gives Verified the real answer from X509_verify, which returns 1 only for a
    // good signature.
    return memo.Verified(subject.der.data(), subject.der.size(), false, issuer.der.data(),
                         issuer.der.size(), [&] {
                           return X509_verify(subject.cert.get(),
                                              X509_get0_pubkey(issuer.cert.get()));
                         });
  };
  // The second pass repeats each question, so remembered answers must match the first ones, the
  // negative one included.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(check(f.user, f.intermediate));
    EXPECT_FALSE(check(f.user, f.root));
    EXPECT_TRUE(check(f.intermediate, f.root));
  }
  // Failed parses and the failed verification leave entries on OpenSSL's per-thread error queue.
  // Clearing it keeps them away from whatever reads the queue next.
  ERR_clear_error();
}

}  // namespace vor
