// Signing, enveloping and decoding through the C interface on real store files: the round
// trips, the signer's check results, the minimal forms, the failure codes of each call, and
// bad input that must fail clearly and leave the store as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base.h"
#include "core/handle_registry.h"
#include "core/result.h"
#include "signing_test_support.h"

namespace signtest {
namespace {

using testing::ElementsAre;
using testing::Pair;
using vortest::Fixtures;

// Shared fixtures, reached through Fixtures::Get.
const Fixtures& F() { return Fixtures::Get(); }

class SignTest : public SigningTest {
 protected:
  // Every test starts from a store holding the user certificate and key with its chain to the
  // root, and the current CRLs of both CAs so the CRL checks can pass.
  SignTest() {
    user_ = ImportKeyed(F().user, {&F().intermediate, &F().root});
    EXPECT_TRUE(ImportCrl(CurrentCrl(F().root)).ok);
    EXPECT_TRUE(ImportCrl(CurrentCrl(F().intermediate)).ok);
  }
  Owned user_;
};

// The checks of the user certificate: its dates, its chain through the intermediate, the
// intermediate's CRL.
const std::vector<std::string> kUserChecks = {
    "Not Before=OK",    "Not After=OK",    "Certificate Signature=OK",
    "Not Before=OK",    "Not After=OK",    "Certificate Signature=OK",
    "CRL Current=OK",   "CRL Signature=OK", "CRL Check=OK"};

TEST_F(SignTest, OpaqueSignatureDecodesToTheContentWithTheSignersChecks) {
  // The content mixes CRLF, LF, a NUL and 0xff. sizeof minus one keeps every embedded byte.
  constexpr char kBytes[] = "claim\r\nline two\n\0binary\xff";
  const std::string content(kBytes, sizeof kBytes - 1);
  Answer signed_ = SignOpaque(user_.get(), content);
  ASSERT_TRUE(signed_.outcome.ok) << signed_.outcome.text << " " << signed_.outcome.function;
  EXPECT_EQ(Lines(signed_.checks), kUserChecks);
  // The first check's value is the signer's name with code 0. The third check is OK yet carries
  // code 6, and the test pins both codes.
  EXPECT_EQ(signed_.checks[0].value, NameOf(user_.get()));
  EXPECT_EQ(signed_.checks[0].code, 0);
  EXPECT_EQ(signed_.checks[2].code, 6);

  Answer decoded = DecodeOpaque(signed_.data);
  ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text << " " << decoded.outcome.function;
  EXPECT_EQ(decoded.data, content);
  // Exactly three attributes, in this order. The signing time varies between runs, so only its
  // name is compared.
  ASSERT_EQ(decoded.attributes.size(), 3u);
  EXPECT_THAT(decoded.attributes[0], Pair("Encoding", "Signed"));
  EXPECT_EQ(decoded.attributes[1].first, "Signing Time");
  EXPECT_THAT(decoded.attributes[2], Pair("Signature Verification Status", "OK"));
  // Decoding puts the key usage check in front of the nine signer checks, ten in all.
  std::vector<std::string> expected = {"Key Usage Check=OK"};
  expected.insert(expected.end(), kUserChecks.begin(), kUserChecks.end());
  EXPECT_EQ(Lines(decoded.checks), expected);
  // The message carries the signer and its issuer.
  EXPECT_THAT(decoded.certificates, ElementsAre(Str(F().user.der), Str(F().intermediate.der)));
}

TEST_F(SignTest, SignaturesUseSha1AndTheSignedAttributes) {
  Answer signed_ = SignOpaque(user_.get(), "claim");
  ASSERT_TRUE(signed_.outcome.ok);
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(signed_.data.data());
  // d2i_PKCS7 moves the cursor past the structure it parsed. If the cursor lands on the end, no
  // bytes follow the DER.
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(signed_.data.size()));
  ASSERT_NE(p7, nullptr);
  EXPECT_EQ(cursor, reinterpret_cast<const unsigned char*>(signed_.data.data()) +
                        signed_.data.size());  // DER, nothing after it
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  // The first signer info must use SHA-1 as its digest algorithm.
  EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_sha1);
  // All four signed attributes must be present, and a missing one is reported by its nid.
  for (int nid : {NID_pkcs9_contentType, NID_pkcs9_signingTime, NID_pkcs9_messageDigest,
                  NID_SMIMECapabilities}) {
    EXPECT_NE(PKCS7_get_signed_attribute(info, nid), nullptr) << nid;
  }
  PKCS7_free(p7);
}

TEST_F(SignTest, ClearSignatureNeedsItsContent) {
  const std::string content = "detached claim";
  Answer signed_ = SignClear(user_.get(), content);
  ASSERT_TRUE(signed_.outcome.ok);
  // The content bytes do not appear in a detached signature.
  EXPECT_EQ(signed_.data.find(content), std::string::npos);
  Answer decoded = DecodeClear(signed_.data, content);
  ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text;
  EXPECT_EQ(decoded.data, content);
  // Empty content counts as absent and gives code 14 from Verify. The opaque decode of the same
  // message gives the same code.
  Answer empty = DecodeClear(signed_.data, "");
  EXPECT_EQ(empty.outcome.code, 14);
  EXPECT_EQ(empty.outcome.function, "OpenSSLEngine::Verify");
  // Wrong content gets through to the signature verification itself and fails there.
  Answer other = DecodeClear(signed_.data, "other claim");
  EXPECT_FALSE(other.outcome.ok);
  EXPECT_EQ(other.outcome.function, "PKCS7_signatureVerify");
  // The opaque decoding of a detached signature has no content either.
  EXPECT_EQ(DecodeOpaque(signed_.data).outcome.code, 14);
}

TEST_F(SignTest, SignatureOverOtherContentFailsWithTheDigestMismatchCode) {
  Answer signed_ = SignClear(user_.get(), "claim A");
  // The raw export is called here so the message code and the attribute list can be read directly.
  Owned result(VorDecodeClear(store(), reinterpret_cast<const unsigned char*>(signed_.data.data()),
                              static_cast<int>(signed_.data.size()),
                              reinterpret_cast<const unsigned char*>("claim B"), 7));
  EXPECT_EQ(VorIsCallSuccessful(result.get()), 0);
  EXPECT_EQ(VorGetMessageCode(result.get()), 0x21071065);
  Owned attributes(VorGetAttributes(result.get()));
  std::string code;
  for (const auto& [name, value] : AttributePairs(attributes.get())) {
    if (name == "Message Code") code = value;
  }
  // The attribute shows the code with bit 31 set, as signed 32-bit decimal. 0x21071065 (554111077)
  // plus 2^31 overflows into -1593372571, while VorGetMessageCode returns it without that bit.
  EXPECT_EQ(code, std::to_string(static_cast<int32_t>(0x21071065u | 0x80000000u)));
}

TEST_F(SignTest, TamperedContentFailsTheWholeDecode) {
  const std::string content = "pay 100 to practice 42";
  Answer signed_ = SignOpaque(user_.get(), content);
  std::string tampered = signed_.data;
  // An opaque signature carries its content unencrypted, so "100" is found there. Changing one
  // digit makes the content differ from the signed digest.
  const size_t at = tampered.find("100");
  ASSERT_NE(at, std::string::npos);
  tampered[at] = '9';
  Answer decoded = DecodeOpaque(tampered);
  EXPECT_FALSE(decoded.outcome.ok);
  EXPECT_EQ(decoded.outcome.function, "PKCS7_signatureVerify");
  // A failed verification returns no content at all, not just the tampered bytes.
  EXPECT_TRUE(decoded.data.empty());
}

TEST_F(SignTest, MinimalFormsCarryNoCertificatesAndNoAttributes) {
  // No export calls the minimal forms: they are reached through the objects.
  int32_t code = 0;
  // The objects behind the store and user handles are looked up directly. The code written by Find
  // is not checked here.
  VorBase* store_object = VorHandleRegistry::Find(store(), &code);
  VorBase* user_object = VorHandleRegistry::Find(user_.get(), &code);
  ASSERT_NE(store_object, nullptr);
  const std::string content = "minimal";
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  // The opaque minimal form runs first, then the detached one.
  for (bool clear : {false, true}) {
    VorRefResult result =
        clear ? store_object->SignClearMinimal(user_object, data, 7)
              : store_object->SignOpaqueMinimal(user_object, data, 7);
    ASSERT_FALSE(result->failed()) << result->message_text();
    const SecureBuffer& der = result->data();
    const unsigned char* cursor = der.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(PKCS7_is_detached(p7) == 1, clear);
    // sk_X509_num returns -1 for a null stack, so "at most zero" accepts both a missing
    // certificate set and an empty one. The same holds for the authenticated attributes below.
    EXPECT_LE(sk_X509_num(p7->d.sign->cert), 0);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    EXPECT_LE(sk_X509_ATTRIBUTE_num(info->auth_attr), 0);
    PKCS7_free(p7);
    // The store has the signer's certificate, so the message still decodes.
    const std::string message(der.view());
    Answer decoded = clear ? DecodeClear(message, content) : DecodeOpaque(message);
    ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text;
    EXPECT_EQ(decoded.data, content);
    EXPECT_TRUE(decoded.certificates.empty());
    // Two attributes, where the full form gives three.
    EXPECT_EQ(decoded.attributes.size(), 2u);  // no signing time
  }
}

TEST_F(SignTest, SignerOutsideTheChainStillSignsAndReportsTheBrokenChain) {
  // A certificate whose issuer is not stored: the signature is made, the results say why it
  // cannot be trusted.
  vortest::TestCert stranger_ca = vortest::CertBuilder("sign-stranger-ca")
                                      .Subject({{"CN", "Stranger CA"}})
                                      .Extension("basicConstraints", "critical,CA:TRUE")
                                      .Build();
  // The issuing CA is never imported. The keyUsage of digitalSignature means the signing itself is
  // allowed.
  vortest::TestCert stranger = vortest::CertBuilder("sign-stranger")
                                   .Subject({{"CN", "Stranger"}})
                                   .IssuedBy(stranger_ca)
                                   .Extension("keyUsage", "digitalSignature")
                                   .Build();
  Owned signer = ImportKeyed(stranger);
  Answer signed_ = SignOpaque(signer.get(), "claim");
  ASSERT_TRUE(signed_.outcome.ok) << signed_.outcome.text;
  // Only four checks: the dates pass, then the chain and CRL checks fail and name the missing
  // issuer. A stored chain gives nine.
  EXPECT_EQ(Lines(signed_.checks),
            (std::vector<std::string>{"Not Before=OK", "Not After=OK",
                                      "Chain Check=FAIL - Broken Chain - CN=Stranger CA",
                                      "CRL Chain Check=FAIL - No CRL Found for Issuer - CN=Stranger CA"}));
  EXPECT_FALSE(signed_.checks[2].ok);
  // The broken-chain check fails with code 5, and the signature is still made and decodes.
  EXPECT_EQ(signed_.checks[2].code, 5);
  EXPECT_EQ(DecodeOpaque(signed_.data).data, "claim");
}

TEST_F(SignTest, EnvelopeForTwoRecipientsDecodesWithEitherKey) {
  const std::string content = "for the agency";
  // The encrypter is imported with only the root as its chain.
  Owned encrypter = ImportKeyed(F().encrypter, {&F().root});
  Owned recipients(VorNewList());
  VorAdd(recipients.get(), user_.get());
  VorAdd(recipients.get(), encrypter.get());
  Answer enveloped = Envelope(recipients.get(), content);
  ASSERT_TRUE(enveloped.outcome.ok) << enveloped.outcome.text << enveloped.outcome.function;
  // The content is encrypted, so its bytes do not appear in the message.
  EXPECT_EQ(enveloped.data.find(content), std::string::npos);

  // The recipient infos are tried in their order in the message (a DER set, so sorted by
  // encoding); the result names the certificate whose key decrypted.
  Answer decoded = DecodeOpaque(enveloped.data);
  ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text << decoded.outcome.function;
  EXPECT_EQ(decoded.data, content);
  EXPECT_THAT(decoded.attributes, ElementsAre(Pair("Encoding", "Enveloped")));
  ASSERT_EQ(decoded.certificates.size(), 1u);
  // Which recipient decrypted depends on the set order in the DER. The test learns which one it
  // was and removes that certificate next.
  const bool user_first = decoded.certificates[0] == Str(F().user.der);
  EXPECT_EQ(decoded.certificates[0], Str(user_first ? F().user.der : F().encrypter.der));

  // Without that recipient's key, the other one's is used.
  EXPECT_TRUE(Consume(VorRemove(store(), user_first ? user_.get() : encrypter.get())).ok);
  Answer second = DecodeOpaque(enveloped.data);
  ASSERT_TRUE(second.outcome.ok) << second.outcome.text;
  EXPECT_EQ(second.data, content);
  EXPECT_THAT(second.certificates,
              ElementsAre(Str(user_first ? F().encrypter.der : F().user.der)));
  EXPECT_TRUE(Consume(VorRemove(store(), user_first ? encrypter.get() : user_.get())).ok);

  // With neither key: 16.
  Answer none = DecodeOpaque(enveloped.data);
  // Code 16, the same as the "no key in the store" failure case.
  EXPECT_EQ(none.outcome.code, 16);
  EXPECT_EQ(none.outcome.function, "OpenSSLEngine::Decrypt");
}

TEST_F(SignTest, UnconnectedStoreDecodesSignaturesButOpensNoKey) {
  Answer signed_ = SignOpaque(user_.get(), "claim");
  Owned recipient = Prepared(F().user);
  Answer enveloped = Envelope(recipient.get(), "sealed");
  ASSERT_TRUE(enveloped.outcome.ok);
  // A second store object on the same file that is never connected. Stored certificates are enough
  // to verify a signature, but opening the envelope needs a key, and that fails with code 27 from
  // FindSigner.
  Owned opened = OpenStore(path_);
  const auto message = [](const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
  };
  Answer decoded = Take(VorDecodeOpaque(opened.get(), message(signed_.data),
                                        static_cast<int>(signed_.data.size())));
  ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text;
  EXPECT_EQ(decoded.data, "claim");
  Answer sealed = Take(VorDecodeOpaque(opened.get(), message(enveloped.data),
                                       static_cast<int>(enveloped.data.size())));
  EXPECT_EQ(sealed.outcome.code, 27) << sealed.outcome.text;
  EXPECT_EQ(sealed.outcome.function, "VorStore::FindSigner");
}

TEST_F(SignTest, EnvelopeOfASingleCertificateThroughTheStore) {
  Owned prepared = Prepared(F().user);
  // VorEnvelope is called on the store here, while the Envelope helper and the failure cases use
  // the session.
  Answer enveloped =
      Take(VorEnvelope(store(), prepared.get(), reinterpret_cast<const unsigned char*>("x"), 1));
  ASSERT_TRUE(enveloped.outcome.ok) << enveloped.outcome.text;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(enveloped.data.data());
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(enveloped.data.size()));
  ASSERT_NE(p7, nullptr);
  // The content cipher must be Triple-DES in CBC mode, with exactly one recipient info.
  EXPECT_EQ(OBJ_obj2nid(p7->d.enveloped->enc_data->algorithm->algorithm), NID_des_ede3_cbc);
  EXPECT_EQ(sk_PKCS7_RECIP_INFO_num(p7->d.enveloped->recipientinfo), 1);
  PKCS7_free(p7);
  EXPECT_EQ(DecodeOpaque(enveloped.data).data, "x");
}

TEST_F(SignTest, FailureCodesOfEachCall) {
  // The signing-only certificate gets the root as its chain. The encrypter is imported with no
  // chain.
  Owned signer = ImportKeyed(F().signer, {&F().root});
  Owned encrypter = ImportKeyed(F().encrypter);
  Owned empty(VorNewList());
  Owned attribute(VorNewAttribute("a", "b"));
  // Lists hold one kind of object: a list of an attribute, and a list of two prepared
  // signing-only certificates.
  Owned two_signers(VorNewList());
  // The same prepared handle is added twice, so the list has two entries for one certificate.
  Owned signing_only = Prepared(F().signer);
  VorAdd(two_signers.get(), signing_only.get());
  VorAdd(two_signers.get(), signing_only.get());
  Owned with_attribute(VorNewList());
  VorAdd(with_attribute.get(), attribute.get());
  // The detached signature and the snapshot are taken before any failing call runs.
  const std::string detached = SignClear(user_.get(), "claim").data;
  const auto before = ContentRecords();
  Owned opened = OpenStore(path_);
  Owned signing_extra(VorNewList());  // encrypter first, then a signer: signs
  VorAdd(signing_extra.get(), encrypter.get());
  VorAdd(signing_extra.get(), signer.get());
  const auto* data = reinterpret_cast<const unsigned char*>("claim");

  // Every call runs in order while the array is being built, before the loop reads any result. A
  // code of 0 still counts as failure here: signing or decoding on the session reports 0 from the
  // VorBase functions.
  struct Case {
    const char* label;
    VorHandle result;
    int code;
    const char* function;
  } cases[] = {
      {"signer without digital signature", VorSignOpaque(store(), encrypter.get(), data, 5), 9,
       "OpenSSLEngine::Sign"},
      {"recipient without key encipherment", VorEnvelope(session(), signer.get(), data, 5), 9,
       "OpenSSLEngine::Envelope"},
      {"empty signer list", VorSignOpaque(store(), empty.get(), data, 5), 12,
       "VorContainer::SortCertificates"},
      {"empty recipient list", VorEnvelope(session(), empty.get(), data, 5), 12,
       "VorCertificateList::AddCertificates"},
      {"attribute among signers", VorSignClear(store(), with_attribute.get(), data, 5), 13,
       "VorContainer::SortCertificates"},
      {"attribute among recipients", VorEnvelope(session(), with_attribute.get(), data, 5), 13,
       "VorSession::CheckCertificates"},
      {"no content for a clear signature",
       VorDecodeClear(store(), reinterpret_cast<const unsigned char*>(detached.data()),
                      static_cast<int>(detached.size()), nullptr, 0),
       14, "OpenSSLEngine::Verify"},
      {"no key in the store", VorSignOpaque(store(), Prepared(F().two_cns).get(), data, 5), 16,
       "VorUserCertificate::BuildMessage"},
      {"unconnected store", VorSignOpaque(opened.get(), user_.get(), data, 5), 27,
       "VorStoreCertificate::SignOpaque"},
      {"two signing-only certificates", VorSignOpaque(store(), two_signers.get(), data, 5), 33,
       "VorContainer::SortCertificates"},
      {"signing on the session", VorSignOpaque(session(), user_.get(), data, 5), 0,
       "VorBase::SignOpaque"},
      {"decoding on the session", VorDecodeOpaque(session(), data, 5), 0, "VorBase::DecodeOpaque"},
      {"negative length", VorSignOpaque(store(), user_.get(), data, -1), 2,
       "VorStoreCertificate::SignOpaque"},
      {"null data", VorEnvelope(session(), user_.get(), nullptr, 5), 1, "VorSession::Envelope"},
  };
  for (const Case& c : cases) {
    // Each outcome must be a failure with exactly the listed code and function, and the label
    // names the case that broke.
    const Outcome outcome = Consume(c.result);
    EXPECT_FALSE(outcome.ok) << c.label;
    EXPECT_EQ(outcome.code, c.code) << c.label << ": " << outcome.text;
    EXPECT_EQ(outcome.function, c.function) << c.label;
  }
  EXPECT_EQ(ContentRecords(), before);  // failed calls change nothing
  // An encryption certificate before the signer is carried as an extra certificate.
  Answer signed_ = SignOpaque(signing_extra.get(), "claim");
  ASSERT_TRUE(signed_.outcome.ok) << signed_.outcome.text;
  Answer decoded = DecodeOpaque(signed_.data);
  // The signer comes first, then the encrypter carried as an extra certificate, then the root from
  // the signer's chain.
  EXPECT_THAT(decoded.certificates,
              ElementsAre(Str(F().signer.der), Str(F().encrypter.der), Str(F().root.der)));
}

TEST_F(SignTest, BadInputFailsClearlyAndLeavesTheStoreAsItWas) {
  Answer good = SignOpaque(user_.get(), "claim");
  ASSERT_TRUE(good.outcome.ok);
  const auto before = ContentRecords();
  // A PKCS#7 of plain data (not signed, not enveloped).
  std::string plain_data;
  {
    // Builds a PKCS#7 of type data holding one byte. i2d_PKCS7 allocates the DER buffer, which is
    // copied into plain_data and freed with OPENSSL_free.
    PKCS7* p7 = PKCS7_new();
    PKCS7_set_type(p7, NID_pkcs7_data);
    ASN1_OCTET_STRING_set(p7->d.data, reinterpret_cast<const unsigned char*>("x"), 1);
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(p7, &der);
    plain_data.assign(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    PKCS7_free(p7);
  }
  // A code of -1 means the code is not checked. A null function means the expected function is the
  // export itself, VorDecodeClear or VorDecodeOpaque, depending on the form.
  struct Case {
    const char* label;
    std::string input;
    int code;
    const char* function;
  } cases[] = {
      {"empty", "", 14, nullptr},  // refused by the export itself
      {"truncated", good.data.substr(0, good.data.size() / 2), -1, "d2i_PKCS7_bio"},
      {"garbage", std::string(300, '\x5a'), -1, "d2i_PKCS7_bio"},
      {"a certificate", Str(F().user.der), -1, "d2i_PKCS7_bio"},
      {"plain data", plain_data, 8, "OpenSSLEngine::Decode"},
  };
  for (const Case& c : cases) {
    // Each input is decoded both opaquely and as a clear signature, with "claim" as the detached
    // content.
    for (bool clear : {false, true}) {
      Answer decoded = clear ? DecodeClear(c.input, "claim") : DecodeOpaque(c.input);
      EXPECT_FALSE(decoded.outcome.ok) << c.label;
      if (c.code >= 0) {
        EXPECT_EQ(decoded.outcome.code, c.code) << c.label;
      }
      const char* function =
          c.function != nullptr ? c.function : clear ? "VorDecodeClear" : "VorDecodeOpaque";
      EXPECT_EQ(decoded.outcome.function, function) << c.label << ": " << decoded.outcome.text;
      // Every failure must come with message text, not just a code.
      EXPECT_FALSE(decoded.outcome.text.empty()) << c.label;
    }
  }
  // Truncations at every length of a short message never succeed.
  for (size_t length = 0; length < good.data.size(); length += 7) {
    // The tried lengths are 0, 7, 14 and so on, below the full size.
    EXPECT_FALSE(DecodeOpaque(good.data.substr(0, length)).outcome.ok) << length;
  }
  // The store's content records must match the snapshot after all these failed decodes.
  EXPECT_EQ(ContentRecords(), before);
}

// A store keeps the secret it unlocked and the keys it opened between calls, found by the
// bytes they came from: what another store object (another process) changes in the file is
// seen by the next call, and repeated calls answer exactly as the first one.
TEST_F(SignTest, RepeatedSigningAnswersAsTheFirstAndSeesChangesMadeElsewhere) {
  // Two signings and one Verify must give identical check lists.
  Answer first = SignOpaque(user_.get(), "claim");
  ASSERT_TRUE(first.outcome.ok) << first.outcome.text;
  Answer second = SignOpaque(user_.get(), "claim");
  ASSERT_TRUE(second.outcome.ok) << second.outcome.text;
  EXPECT_EQ(second.checks, first.checks);
  EXPECT_EQ(Lines(second.checks), kUserChecks);
  Answer verified = Verify(user_.get());
  EXPECT_EQ(verified.checks, first.checks);
  Answer decoded = DecodeOpaque(second.data);
  ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text;
  EXPECT_EQ(decoded.data, "claim");

  // A damaged key record written by someone else: the opened key is not used.
  const Bytes modulus = vortest::RsaModulus(F().user.key);
  const std::string key_record = "K" + Str(modulus);
  const std::string container = RawRecord(path_, key_record);
  ASSERT_FALSE(container.empty());
  std::string damaged = container;
  // XOR with 0x5a flips bits of the middle byte. The key opened by earlier calls is not used, so
  // signing fails until the original bytes are written back.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  WriteRawRecord(path_, key_record, damaged);
  EXPECT_FALSE(SignOpaque(user_.get(), "claim").outcome.ok);
  WriteRawRecord(path_, key_record, container);
  EXPECT_TRUE(SignOpaque(user_.get(), "claim").outcome.ok);

  // The password changed through another store object: this one's pass no longer unlocks the
  // secret, however often it signed before; reconnected with the new password it signs.
  {
    // Another store object on the same file, connected with the old password. It is released at
    // the end of the block once the password is changed.
    Owned other = OpenStore(path_);
    ASSERT_TRUE(Consume(VorConnect(other.get(), kPassword)).ok);
    ASSERT_TRUE(Consume(VorChangePassword(other.get(), kPassword, "changed elsewhere")).ok);
  }
  Answer refused = SignOpaque(user_.get(), "claim");
  // The store is still connected but the changed file refuses it with code 4, and no data is
  // returned.
  EXPECT_EQ(refused.outcome.code, 4) << refused.outcome.text;
  EXPECT_TRUE(refused.data.empty());
  // After a disconnect, signing fails with the unconnected code 27. Reconnecting with the new
  // password restores the original checks.
  ASSERT_TRUE(Consume(VorDisconnect(store())).ok);
  EXPECT_EQ(SignOpaque(user_.get(), "claim").outcome.code, 27);
  ASSERT_TRUE(Consume(VorConnect(store(), "changed elsewhere")).ok);
  Answer again = SignOpaque(user_.get(), "claim");
  ASSERT_TRUE(again.outcome.ok) << again.outcome.text;
  EXPECT_EQ(again.checks, first.checks);

  // The certificate removed with its key: no key, whatever was opened before.
  ASSERT_TRUE(Consume(VorRemove(store(), user_.get())).ok);
  // The key record is gone with the certificate, so signing fails with 16 even though the key had
  // been opened before.
  EXPECT_TRUE(RawRecord(path_, key_record).empty());
  EXPECT_EQ(SignOpaque(user_.get(), "claim").outcome.code, 16);
}

TEST_F(SignTest, ThreadsSignAndDecodeAtOnceWithTheirOwnStores) {
  // One engine serves every thread; each thread uses its own store object on the same file.
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  std::vector<std::thread> threads;
  // Each thread writes only its own counter, and the counters are read only after every join, so
  // no lock is needed.
  std::vector<int> good(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Owned opened(nullptr);
      {
        Owned result(VorOpenStore(session(), path_.c_str()));
        // The open-store result is released at the end of the block, while the store handle taken
        // from it lives on in opened.
        opened = Owned(VorGetStore(result.get()));
      }
      Owned connected(VorConnect(opened.get(), kPassword));
      Owned list(VorListCertificates(opened.get()));
      Owned certificates(VorGetCertificates(list.get()));
      // The first certificate of the store's listing serves as the signer for every round.
      Owned user(VorGetAt(certificates.get(), 0));
      for (int round = 0; round < kRounds; ++round) {
        const std::string content = "thread " + std::to_string(t) + " round " + std::to_string(round);
        const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
        Answer signed_ = Take(VorSignOpaque(opened.get(), user.get(), bytes,
                                            static_cast<int>(content.size())));
        // A failed round is simply not counted. The final check still requires all five rounds of
        // each thread.
        if (!signed_.outcome.ok) continue;
        Answer decoded = Take(VorDecodeOpaque(
            opened.get(), reinterpret_cast<const unsigned char*>(signed_.data.data()),
            static_cast<int>(signed_.data.size())));
        // A round counts only if the decode succeeds, returns the same content and gives the ten
        // checks of the key usage plus the chain.
        if (decoded.outcome.ok && decoded.data == content && Lines(decoded.checks).size() == 10) {
          ++good[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[static_cast<size_t>(t)], kRounds) << t;
}

TEST_F(SignTest, TenMegabytesRoundTrip) {
  std::string content(10 * 1024 * 1024, '\0');
  // A non-repeating byte pattern: i = 1 gives 131 >> 3 = 16, and i = 2 gives 262 >> 3 = 32.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  Answer opaque = SignOpaque(user_.get(), content);
  ASSERT_TRUE(opaque.outcome.ok) << opaque.outcome.text;
  Answer decoded = DecodeOpaque(opaque.data);
  ASSERT_TRUE(decoded.outcome.ok) << decoded.outcome.text;
  // EXPECT_TRUE on == keeps gtest from printing ten megabytes if the comparison fails.
  EXPECT_TRUE(decoded.data == content);
  Answer clear = SignClear(user_.get(), content);
  ASSERT_TRUE(clear.outcome.ok);
  // A detached signature stays under 8 KiB for 10 MB of content, because the content is left out.
  EXPECT_LT(clear.data.size(), 8192u);
  EXPECT_TRUE(DecodeClear(clear.data, content).data == content);
  Owned recipient = Prepared(F().user);
  Answer enveloped = Envelope(recipient.get(), content);
  ASSERT_TRUE(enveloped.outcome.ok);
  EXPECT_TRUE(DecodeOpaque(enveloped.data).data == content);
}

}  // namespace
}  // namespace signtest
