// Interoperability with the outside `openssl` tool, both ways: our signatures verify with
// `openssl cms -verify` against the stored root as the only trust anchor; signatures made by
// `openssl smime -sign` (SHA-1 and SHA-256, with and without certificates, opaque and
// detached) decode with ours; our envelopes decrypt with `openssl smime -decrypt` with each
// recipient's key; envelopes made by `openssl smime -encrypt` (Triple-DES, AES-256) decrypt
// with ours. Content is binary and compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <string>
#include <vector>

#include "signing_test_support.h"

namespace signtest {
namespace {

using vortest::Fixtures;
using vortest::ReadFile;
using vortest::RunCommand;
using vortest::WriteFile;

// Shared certificates and keys, reached through Fixtures::Get.
const Fixtures& F() { return Fixtures::Get(); }

// Binary content: line ends of every kind, a NUL and high bytes, no final line end.
constexpr char kContentBytes[] = "Claim 2026\r\nline two\nline three\r\0\x01\xfe\xff end";
// The length is sizeof minus the literal's own terminator, so the embedded NUL and the bytes after
// it are kept. Building the string from the pointer alone would stop at the NUL.
const std::string kContent(kContentBytes, sizeof kContentBytes - 1);

// Writes a certificate as PEM so the openssl command line can read it from the scratch folder.
void WritePem(const std::string& path, X509* cert) {
  BIO* out = BIO_new_file(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  PEM_write_bio_X509(out, cert);
  BIO_free(out);
}

// The key is written unencrypted (no cipher and no password), so openssl reads it through -inkey
// without prompting.
void WriteKeyPem(const std::string& path, EVP_PKEY* key) {
  BIO* out = BIO_new_file(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
}

class InteropTest : public SigningTest {
 protected:
  // The store gets the user certificate with its key and its chain, plus the current CRLs of both
  // issuers. Then every certificate, key and the content are written into the scratch folder where
  // the commands run.
  InteropTest() {
    dir_ = scratch_.path();
    user_ = ImportKeyed(F().user, {&F().intermediate, &F().root});
    EXPECT_TRUE(ImportCrl(CurrentCrl(F().root)).ok);
    EXPECT_TRUE(ImportCrl(CurrentCrl(F().intermediate)).ok);
    WritePem(File("root.pem"), F().root.cert.get());
    WritePem(File("intermediate.pem"), F().intermediate.cert.get());
    WritePem(File("user.pem"), F().user.cert.get());
    WriteKeyPem(File("user.key"), F().user.key);
    WritePem(File("encrypter.pem"), F().encrypter.cert.get());
    WriteKeyPem(File("encrypter.key"), F().encrypter.key);
    WriteFile(File("content.bin"), BytesOf(kContent));
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read(const std::string& name) const { return Str(ReadFile(File(name))); }
  // Runs an openssl command in the scratch folder; its output goes to cmd.log.
  int Openssl(const std::string& arguments) {
    // The folder path is single-quoted for the shell. The exit status is returned, and stdout and
    // stderr go to cmd.log, which failing asserts print.
    return RunCommand("cd '" + dir_ + "' && openssl " + arguments + " > cmd.log 2>&1");
  }

  std::string dir_;
  Owned user_;
};

TEST_F(InteropTest, OurSignaturesVerifyWithOpensslAgainstTheStoredRootOnly) {
  // -no-CApath and -no-CAstore turn off the system's default trust locations, so root.pem is the
  // only anchor.
  const std::string trust = "-CAfile root.pem -no-CApath -no-CAstore";
  Answer opaque = SignOpaque(user_.get(), kContent);
  ASSERT_TRUE(opaque.outcome.ok) << opaque.outcome.text;
  WriteFile(File("opaque.p7m"), BytesOf(opaque.data));
  // -binary stops openssl from translating line ends, so CRLF, LF and the NUL can be compared byte
  // for byte.
  ASSERT_EQ(Openssl("cms -verify -binary -inform DER -in opaque.p7m " + trust +
                    " -out opaque.out"),
            0)
      << Read("cmd.log");
  EXPECT_EQ(Read("opaque.out"), kContent);

  Answer clear = SignClear(user_.get(), kContent);
  ASSERT_TRUE(clear.outcome.ok);
  WriteFile(File("clear.p7s"), BytesOf(clear.data));
  // The detached signature carries no content, so the original bytes are supplied with -content.
  ASSERT_EQ(Openssl("cms -verify -binary -inform DER -in clear.p7s -content content.bin " +
                    trust + " -out clear.out"),
            0)
      << Read("cmd.log");
  EXPECT_EQ(Read("clear.out"), kContent);
  // The same signature over other content does not verify.
  WriteFile(File("other.bin"), BytesOf("other content"));
  // A nonzero exit status is required here, not a particular failure message.
  EXPECT_NE(Openssl("cms -verify -binary -inform DER -in clear.p7s -content other.bin " + trust +
                    " -out other.out"),
            0);
  // Nor against another trust anchor.
  WritePem(File("stranger.pem"), F().v1_root.cert.get());
  // A different root as the only anchor must reject the opaque signature that verified above.
  EXPECT_NE(Openssl("cms -verify -binary -inform DER -in opaque.p7m -CAfile stranger.pem "
                    "-no-CApath -no-CAstore -out x.out"),
            0);
}

TEST_F(InteropTest, OpensslSignaturesDecodeWithOurs) {
  struct Case {
    const char* label;
    const char* options;
    bool detached;
  } cases[] = {
      {"SHA-1 opaque with certificates", "-md sha1 -nodetach -certfile intermediate.pem", false},
      {"SHA-1 detached with certificates", "-md sha1 -certfile intermediate.pem", true},
      {"SHA-256 opaque with certificates", "-md sha256 -nodetach", false},
      {"SHA-256 detached with certificates", "-md sha256", true},
      {"SHA-1 opaque without certificates", "-md sha1 -nodetach -nocerts", false},
      {"SHA-256 detached without certificates", "-md sha256 -nocerts", true},
      {"SHA-512 opaque", "-md sha512 -nodetach", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Openssl(std::string("smime -sign -binary -in content.bin -signer user.pem -inkey "
                                  "user.key -outform DER -out signed.p7 ") +
                      c.options),
              0)
        << c.label << ": " << Read("cmd.log");
    const std::string message = Read("signed.p7");
    // Detached messages are decoded with the original content passed in, while opaque ones carry
    // their content.
    Answer decoded = c.detached ? DecodeClear(message, kContent) : DecodeOpaque(message);
    ASSERT_TRUE(decoded.outcome.ok) << c.label << ": " << decoded.outcome.text << " "
                                    << decoded.outcome.function;
    EXPECT_EQ(decoded.data, kContent) << c.label;
    EXPECT_THAT(decoded.attributes,
                testing::Contains(testing::Pair("Signature Verification Status", "OK")))
        << c.label;
    // Ten checks: the key usage check followed by the nine chain and CRL checks of the user
    // certificate.
    EXPECT_EQ(decoded.checks.size(), 10u) << c.label;
    for (const Check& check : decoded.checks) EXPECT_TRUE(check.ok) << c.label << " " << check.name;
    if (c.detached) {
      // One extra byte of content must fail at the signature verification step, which the outcome
      // reports by that function name.
      EXPECT_EQ(DecodeClear(message, kContent + "x").outcome.function, "PKCS7_signatureVerify")
          << c.label;
    }
  }
}

TEST_F(InteropTest, OurEnvelopesDecryptWithOpensslForEachRecipient) {
  // The single-recipient envelope uses the imported user handle in a one-element list.
  Owned one(VorNewList());
  VorAdd(one.get(), user_.get());
  Answer single = Envelope(one.get(), kContent);
  ASSERT_TRUE(single.outcome.ok) << single.outcome.text;
  WriteFile(File("one.p7m"), BytesOf(single.data));
  ASSERT_EQ(Openssl("smime -decrypt -binary -inform DER -in one.p7m -recip user.pem -inkey "
                    "user.key -out one.out"),
            0)
      << Read("cmd.log");
  EXPECT_EQ(Read("one.out"), kContent);

  // Prepared certificates: a list holds objects of one kind.
  Owned two(VorNewList());
  // Both certificates are prepared, so the list does not mix the imported user handle with a
  // prepared one.
  Owned user = Prepared(F().user);
  Owned encrypter = Prepared(F().encrypter);
  ASSERT_EQ(VorAdd(two.get(), user.get()), 1);
  ASSERT_EQ(VorAdd(two.get(), encrypter.get()), 1);
  Answer both = Envelope(two.get(), kContent);
  ASSERT_TRUE(both.outcome.ok) << both.outcome.text;
  WriteFile(File("two.p7m"), BytesOf(both.data));
  // Each recipient decrypts with its own certificate and key. two.out is overwritten on each pass,
  // so it is compared before the next one.
  for (const std::string who : {"user", "encrypter"}) {
    ASSERT_EQ(Openssl("smime -decrypt -binary -inform DER -in two.p7m -recip " + who +
                      ".pem -inkey " + who + ".key -out two.out"),
              0)
        << who << ": " << Read("cmd.log");
    EXPECT_EQ(Read("two.out"), kContent) << who;
  }
}

TEST_F(InteropTest, OpensslEnvelopesDecryptWithOurs) {
  for (const std::string cipher : {"des3", "aes256"}) {
    // Both envelopes are addressed to user.pem only. Our decode must find the matching key in the
    // store and report the user certificate as the one that decrypted.
    ASSERT_EQ(Openssl("smime -encrypt -binary -" + cipher +
                      " -in content.bin -outform DER -out enveloped.p7m user.pem"),
              0)
        << cipher << ": " << Read("cmd.log");
    Answer decoded = DecodeOpaque(Read("enveloped.p7m"));
    ASSERT_TRUE(decoded.outcome.ok) << cipher << ": " << decoded.outcome.text << " "
                                    << decoded.outcome.function;
    EXPECT_EQ(decoded.data, kContent) << cipher;
    EXPECT_THAT(decoded.certificates, testing::ElementsAre(Str(F().user.der))) << cipher;
  }
}

}  // namespace
}  // namespace signtest
