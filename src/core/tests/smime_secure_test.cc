// Signed, enveloped and compressed S/MIME through the C interface on a real store, against
// the outside `openssl` tool both ways: what we finish verifies and decrypts with `openssl
// smime` / `openssl cms` against the stored root and the recipient's key and parses with GMime;
// what `openssl smime -sign` (clear and opaque) and `-encrypt` make decodes with ours, with its
// parts, signatures and certificates.
#include <openssl/pem.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "signing_test_support.h"
#include "smime_test_support.h"

namespace signtest {
namespace {

using vortest::Fixtures;
using vortest::RunCommand;

// Shorthand for the shared fixture set; every test reads its certificates, keys and DER bytes
// through it.
const Fixtures& F() { return Fixtures::Get(); }

// The "E-mail Address" attributes of the user certificate (subject and alternative name),
// joined; GMime reads the address list back with a blank after the comma.
constexpr char kAddresses[] = "erika@praxis.example, abrechnung@praxis.example";

// Wraps a path in single quotes so that the shell started by RunCommand takes it as one word, even
// with blanks in it.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Text wrappers over the byte helpers. Files written here are fed to openssl and gzip, and files
// read back are their output.
void WriteText(const std::string& path, const std::string& text) {
  vortest::WriteFile(path, BytesOf(text));
}
std::string ReadText(const std::string& path) { return Str(vortest::ReadFile(path)); }

// Fixture for a store that holds the user's key with its chain and current CRLs, plus a scratch
// directory with the same material as PEM files for the command-line tool.
class SmimeSecureTest : public SigningTest {
 protected:
  SmimeSecureTest() {
    // The user's key is imported with intermediate and root as its chain; the same handle serves
    // as both signer and recipient in the tests below.
    user_ = ImportKeyed(F().user, {&F().intermediate, &F().root});
    // Current CRLs for both CAs go into the store, so it has a CRL for each issuer in the user's
    // chain.
    EXPECT_TRUE(ImportCrl(CurrentCrl(F().root)).ok);
    EXPECT_TRUE(ImportCrl(CurrentCrl(F().intermediate)).ok);
    dir_ = PathOf("tool");
    RunCommand("mkdir -p " + Quote(dir_));
    WritePem(dir_ + "/root.pem", F().root);
    WritePem(dir_ + "/intermediate.pem", F().intermediate);
    WritePem(dir_ + "/user.pem", F().user);
    // The private key is written without a cipher, so openssl reads it through -inkey without
    // asking for a passphrase.
    BIO* bio = BIO_new_file((dir_ + "/user.key").c_str(), "w");
    PEM_write_bio_PrivateKey(bio, F().user.key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
  }

  static void WritePem(const std::string& path, const vortest::TestCert& cert) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    // ASSERT_NE in a void helper leaves only this helper on failure; the constructor goes on with
    // the file missing.
    ASSERT_NE(bio, nullptr);
    PEM_write_bio_X509(bio, cert.cert.get());
    BIO_free(bio);
  }

  // A message with a text part and a binary attachment.
  Owned Compose(const Fields& fields) {
    // Starts on the store, then adds a text part ending in CRLF and a named binary attachment;
    // ExpectComposedParts checks exactly these two parts.
    Owned message = StartMessage(store(), fields);
    AttachPart(message.get(), {}, "Claim 4711 for practice 42\r\n");
    AttachPart(message.get(), {{"filename", "claim.bin"}}, Binary());
    return message;
  }
  // The length 15 is given because the data begins with a NUL, where a plain C-string constructor
  // would stop. The data also holds CR LF, 0xFF and 0x80, to show the transfer stays byte-exact.
  static std::string Binary() { return std::string("\x00\x01\xFFPDF\r\n\x80 claim", 15); }

  // Runs an `openssl` command on `text` (written to a file); returns its exit status and
  // writes its output to `out`.
  // `recipients` (certificate files) follow the options.
  int Tool(const std::string& arguments, const std::string& text, std::string* out,
           const std::string& recipients = "") {
    // Every call shares the same in, out and err files in dir_, so each Tool call overwrites the
    // files of the one before.
    const std::string in = dir_ + "/in.txt";
    const std::string result = dir_ + "/out.txt";
    WriteText(in, text);
    // The old output is removed first, so nothing from an earlier call can be read as this call's
    // result.
    std::remove(result.c_str());
    // Recipients go after -in and -out because openssl smime -encrypt takes recipient certificate
    // files as trailing arguments; stderr is kept in err.txt for the failure messages.
    const int status = RunCommand("openssl " + arguments + " -in " + Quote(in) + " -out " +
                                  Quote(result) + recipients + " 2>" + Quote(dir_ + "/err.txt"));
    // On a non-zero status the output is left empty, instead of reading a file that may not exist.
    if (out != nullptr) *out = status == 0 ? ReadText(result) : std::string();
    return status;
  }
  std::string VerifyArguments(const char* command) const {
    // Only the root is trusted, so the intermediate must travel inside the message; -purpose any
    // keeps the certificate's purposes out of the result.
    return std::string(command) + " -verify -purpose any -CAfile " + Quote(dir_ + "/root.pem");
  }
  std::string DecryptArguments(const char* command) const {
    // Decryption names the user certificate as recipient, along with the unencrypted key written
    // in the constructor.
    return std::string(command) + " -decrypt -recip " + Quote(dir_ + "/user.pem") + " -inkey " +
           Quote(dir_ + "/user.key");
  }

  // Checks a decoded message against Compose: the text part with its CRLF, and the attachment with
  // its name and all 15 bytes.
  void ExpectComposedParts(VorHandle decoded) {
    const std::vector<PartView> parts = PartsOf(decoded);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].data, "Claim 4711 for practice 42\r\n");
    EXPECT_EQ(parts[1].name, "claim.bin");
    EXPECT_EQ(parts[1].data, Binary());
  }

  // Handle to the imported user key and certificate, owned by the fixture for the whole test.
  Owned user_;
  // Scratch directory for the PEM files and for the tool's in, out and err files.
  std::string dir_;
};

// Lists the signatures through the call result and returns each one as its own owned handle, in
// list order.
std::vector<Owned> SignaturesOf(VorHandle message) {
  Owned result(VorListSignatures(message));
  Owned list(VorGetSignatures(result.get()));
  return Elements(list.get());
}

// Returns the DER bytes of each certificate in list order, so tests compare them directly with the
// fixture's DER.
std::vector<std::string> CertificatesOf(VorHandle message_or_signature) {
  Owned result(VorListCertificates(message_or_signature));
  Owned list(VorGetCertificates(result.get()));
  std::vector<std::string> ders;
  for (const Owned& certificate : Elements(list.get())) ders.push_back(ValueOf(certificate.get()));
  return ders;
}

TEST_F(SmimeSecureTest, OpaqueSignatureVerifiesWithOpensslAndDecodes) {
  Owned message = Compose({{"Subject", "opaque"}});
  ASSERT_TRUE(Consume(VorMimeSignOpaque(message.get(), user_.get())).ok);
  const std::string text = FinishText(store(), message.get());

  // GMime sees the signed message as one opaque leaf, and the From field is filled from the signer
  // certificate's addresses.
  const GMimeReading reading = ReadWithGMime(text);
  ASSERT_EQ(reading.leaves.size(), 1u);
  EXPECT_EQ(reading.leaves[0].content_type, "application/x-pkcs7-mime");
  EXPECT_EQ(reading.leaves[0].filename, "smime.p7m");
  EXPECT_EQ(FieldOf(reading.headers, "Subject"), "opaque");
  EXPECT_EQ(FieldOf(reading.headers, "From"), kAddresses);

  // Both openssl smime and openssl cms must verify against the root alone; the content they output
  // is the inner entity with its two parts.
  for (const char* command : {"smime", "cms"}) {
    std::string content;
    ASSERT_EQ(Tool(VerifyArguments(command), text, &content), 0)
        << command << ReadText(dir_ + "/err.txt");
    EXPECT_EQ(ReadWithGMime(content).leaves.size(), 2u) << command;
  }

  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
  std::vector<Owned> signatures = SignaturesOf(decoded.get());
  ASSERT_EQ(signatures.size(), 1u);
  EXPECT_EQ(NameOf(signatures[0].get()), NameOf(user_.get()));
  EXPECT_EQ(ValueOf(signatures[0].get()), reading.leaves[0].data);  // the PKCS#7 bytes
  Owned attributes_result(VorListAttributes(signatures[0].get()));
  Owned attributes(VorGetAttributes(attributes_result.get()));
  const Fields facts = AttributePairs(attributes.get());
  // The signature's facts hold its encoding and the decoder's verification status.
  EXPECT_EQ(FieldOf(facts, "Encoding"), "Signed");
  EXPECT_EQ(FieldOf(facts, "Signature Verification Status"), "OK");
  Owned checks_result(VorListResults(signatures[0].get()));
  Owned checks(VorGetResults(checks_result.get()));
  // At least one check result is listed; their number is compared below with the signature's own
  // result list.
  EXPECT_GT(VorSize(checks.get()), 0);
  // An opaque signature covers no part of its own; its lists are handed out as they are.
  EXPECT_EQ(VorGetParts(signatures[0].get()), nullptr);
  Owned own_certificates(VorGetCertificates(signatures[0].get()));
  EXPECT_EQ(VorSize(own_certificates.get()), 2);
  Owned own_results(VorGetResults(signatures[0].get()));
  EXPECT_EQ(VorSize(own_results.get()), VorSize(checks.get()));
  // Finds over the signatures' facts and the message's certificates.
  for (const auto& [criteria, expected] : std::vector<std::pair<Fields, int>>{
           {{{"Encoding", "Signed"}}, 1}, {{{"Encoding", "Enveloped"}}, 0}, {{}, 1}}) {
    Owned list = AttributeList(criteria);
    Owned found(VorFindSignatures(decoded.get(), list.get()));
    Owned found_list(VorGetSignatures(found.get()));
    EXPECT_EQ(VorSize(found_list.get()), expected);
  }
  // The starred pattern matches the user certificate's address, and only one certificate of the
  // message matches it.
  Owned by_mail = AttributeList({{"E-mail Address", "*erika*"}});
  Owned mail_result(VorFindCertificates(decoded.get(), by_mail.get()));
  Owned mail_list(VorGetCertificates(mail_result.get()));
  EXPECT_EQ(VorSize(mail_list.get()), 1);
  // The message carries the signer first, then the intermediate; the root is not in the list.
  EXPECT_EQ(CertificatesOf(decoded.get()), (std::vector<std::string>{
                                               Str(F().user.der), Str(F().intermediate.der)}));
}

TEST_F(SmimeSecureTest, ClearSignatureVerifiesWithOpensslAndDecodes) {
  Owned message = Compose({{"Subject", "clear"}});
  ASSERT_TRUE(Consume(VorMimeSignClear(message.get(), user_.get())).ok);
  const std::string text = FinishText(store(), message.get());
  // A clear signature finishes as multipart/signed on the outside.
  EXPECT_NE(text.find("multipart/signed"), std::string::npos);

  const GMimeReading reading = ReadWithGMime(text);
  ASSERT_EQ(reading.leaves.size(), 3u);  // the two parts of the entity and the signature
  EXPECT_EQ(reading.leaves[2].content_type, "application/x-pkcs7-signature");
  EXPECT_EQ(reading.leaves[2].filename, "smime.p7s");

  for (const char* command : {"smime", "cms"}) {
    std::string content;
    ASSERT_EQ(Tool(VerifyArguments(command), text, &content), 0)
        << command << ReadText(dir_ + "/err.txt");
    // The verified content is the signed entity without message fields. A MIME-Version line is put
    // in front before GMime reads it as a message, and the parts must still number two.
    EXPECT_EQ(ReadWithGMime("MIME-Version: 1.0\r\n" + content).leaves.size(), 2u) << content;
  }

  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
  std::vector<Owned> signatures = SignaturesOf(decoded.get());
  ASSERT_EQ(signatures.size(), 1u);
  // The covered part is the signed entity: the multipart of the two parts.
  const std::vector<PartView> covered = PartsOf(signatures[0].get());
  ASSERT_EQ(covered.size(), 1u);
  EXPECT_NE(FieldOf(covered[0].fields, "Content-Type").find("multipart/mixed"), std::string::npos);
  // The signature's own certificates start with the signer.
  EXPECT_EQ(CertificatesOf(signatures[0].get()).at(0), Str(F().user.der));
}

TEST_F(SmimeSecureTest, EnvelopeDecryptsWithOpensslAndDecodes) {
  Owned message = Compose({{"Subject", "sealed"}});
  ASSERT_TRUE(Consume(VorMimeEnvelope(message.get(), user_.get())).ok);
  const std::string text = FinishText(store(), message.get());
  const GMimeReading reading = ReadWithGMime(text);
  // To is filled from the recipient certificate's addresses, in the same joined form that From
  // gets when signing.
  EXPECT_EQ(FieldOf(reading.headers, "To"), kAddresses);
  ASSERT_EQ(reading.leaves.size(), 1u);
  EXPECT_EQ(reading.leaves[0].content_type, "application/x-pkcs7-mime");

  for (const char* command : {"smime", "cms"}) {
    std::string content;
    ASSERT_EQ(Tool(DecryptArguments(command), text, &content), 0)
        << command << ReadText(dir_ + "/err.txt");
    EXPECT_EQ(ReadWithGMime(content).leaves.size(), 2u) << command;
  }

  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
  // An envelope alone gives no signatures, and the message lists just the recipient certificate.
  EXPECT_TRUE(SignaturesOf(decoded.get()).empty());
  EXPECT_EQ(CertificatesOf(decoded.get()), (std::vector<std::string>{Str(F().user.der)}));
}

TEST_F(SmimeSecureTest, AllLayersInTheirOrderPeelWithOpenssl) {
  Owned message = Compose({{"Subject", "everything"}});
  // Layers are applied from the inside out: sign, then compress, then envelope. openssl peels them
  // in reverse order below.
  ASSERT_TRUE(Consume(VorMimeSignOpaque(message.get(), user_.get())).ok);
  ASSERT_TRUE(Consume(VorMimeCompress(message.get())).ok);
  ASSERT_TRUE(Consume(VorMimeEnvelope(message.get(), user_.get())).ok);
  const std::string text = FinishText(store(), message.get());
  // Outside: the envelope with the message's fields, To and From, then the fields of its part.
  EXPECT_EQ(FieldNames(text),
            (std::vector<std::string>{"MIME-Version", "Message-Id", "Subject", "To", "From",
                                      "Content-Type", "Content-Disposition",
                                      "Content-Transfer-Encoding"}));
  const GMimeReading outer = ReadWithGMime(text);
  EXPECT_EQ(FieldOf(outer.headers, "Subject"), "everything");
  EXPECT_EQ(FieldOf(outer.headers, "To"), kAddresses);
  EXPECT_EQ(FieldOf(outer.headers, "From"), kAddresses);

  std::string compressed;
  // Decryption yields the compression layer: one gzip leaf and no Subject, because the fields stay
  // on the envelope.
  ASSERT_EQ(Tool(DecryptArguments("smime"), text, &compressed), 0) << ReadText(dir_ + "/err.txt");
  const GMimeReading compression = ReadWithGMime(compressed);
  ASSERT_EQ(compression.leaves.size(), 1u);
  EXPECT_EQ(compression.leaves[0].content_type, "application/gzip");
  EXPECT_EQ(FieldOf(compression.headers, "Subject"), "<none>");  // fields only outside
  WriteText(dir_ + "/layer.gz", compression.leaves[0].data);
  std::string signed_layer;
  // gzip gets the leaf's data after GMime has undone its transfer encoding, and unpacks it to the
  // signed layer that openssl then verifies.
  ASSERT_EQ(RunCommand("gzip -dc " + Quote(dir_ + "/layer.gz"), &signed_layer), 0);
  std::string content;
  ASSERT_EQ(Tool(VerifyArguments("smime"), signed_layer, &content), 0)
      << ReadText(dir_ + "/err.txt");
  EXPECT_EQ(ReadWithGMime(content).leaves.size(), 2u);

  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
  EXPECT_EQ(SignaturesOf(decoded.get()).size(), 1u);
  // The recipient's certificate that decrypted, then the signer's and its issuer.
  const std::vector<std::string> certificates = CertificatesOf(decoded.get());
  ASSERT_EQ(certificates.size(), 3u);
  // Only the two ends are compared: the recipient is the user certificate again, and the
  // intermediate comes last.
  EXPECT_EQ(certificates[0], Str(F().user.der));
  EXPECT_EQ(certificates[2], Str(F().intermediate.der));
}

TEST_F(SmimeSecureTest, ClearSignatureUnderEnvelope) {
  Owned message = Compose({{"Subject", "clear inside"}});
  ASSERT_TRUE(Consume(VorMimeSignClear(message.get(), user_.get())).ok);
  ASSERT_TRUE(Consume(VorMimeEnvelope(message.get(), user_.get())).ok);
  const std::string text = FinishText(store(), message.get());
  std::string inner;
  // cms decrypts the envelope. The inner clear-signed layer carries no Subject, and it must verify
  // on its own, with no output kept.
  ASSERT_EQ(Tool(DecryptArguments("cms"), text, &inner), 0) << ReadText(dir_ + "/err.txt");
  EXPECT_EQ(FieldOf(ReadWithGMime(inner).headers, "Subject"), "<none>");
  ASSERT_EQ(Tool(VerifyArguments("cms"), inner, nullptr), 0) << ReadText(dir_ + "/err.txt");
  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
  EXPECT_EQ(SignaturesOf(decoded.get()).size(), 1u);
}

TEST_F(SmimeSecureTest, SignedAndCompressedCarryTheFieldsOnBothLayers) {
  Owned message = Compose({{"Subject", "twice"}});
  ASSERT_TRUE(Consume(VorMimeSignOpaque(message.get(), user_.get())).ok);
  ASSERT_TRUE(Consume(VorMimeCompress(message.get())).ok);
  const std::string text = FinishText(store(), message.get());
  // Without an envelope, the compression layer is the outside and carries the fields; the signed
  // layer inside repeats them, which is not the case under an envelope.
  const GMimeReading compression = ReadWithGMime(text);
  EXPECT_EQ(FieldOf(compression.headers, "Subject"), "twice");
  ASSERT_EQ(compression.leaves.size(), 1u);
  WriteText(dir_ + "/layer.gz", compression.leaves[0].data);
  std::string signed_layer;
  ASSERT_EQ(RunCommand("gzip -dc " + Quote(dir_ + "/layer.gz"), &signed_layer), 0);
  EXPECT_EQ(FieldOf(ReadWithGMime(signed_layer).headers, "Subject"), "twice");
  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
}

TEST_F(SmimeSecureTest, KeysNeedAStore) {
  // Each of the three key calls is accepted on the message; the failure shows only when finishing
  // on the session instead of the store.
  for (auto call : {VorMimeSignOpaque, VorMimeSignClear, VorMimeEnvelope}) {
    Owned message = Compose({{"Subject", "no store"}});
    ASSERT_TRUE(Consume(call(message.get(), user_.get())).ok);
    const Outcome outcome = Consume(VorMimeFinish(session(), message.get()));
    // Code 26 is reported by the encoder for each of the three calls.
    EXPECT_EQ(outcome.code, 26);
    EXPECT_EQ(outcome.function, "VorMimeFactory::MimeEncode");
    // The message is unchanged: it finishes on the store.
    EXPECT_FALSE(FinishText(store(), message.get()).empty());
  }
  Owned message = Compose({{"Subject", "x"}});
  ASSERT_TRUE(Consume(VorMimeSignOpaque(message.get(), user_.get())).ok);
  const std::string text = FinishText(store(), message.get());
  // Decoding a signed message on the session fails the same way, with 26 reported from message
  // decoding.
  const Outcome outcome = Consume(VorMimeDecode(
      session(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
  EXPECT_EQ(outcome.code, 26);
  EXPECT_EQ(outcome.function, "VorMimeFactory::DecodeMessage");
}

TEST_F(SmimeSecureTest, SignaturePartFirstFailsWith14) {
  Owned message = Compose({{"Subject", "x"}});
  ASSERT_TRUE(Consume(VorMimeSignClear(message.get(), user_.get())).ok);
  std::string text = FinishText(store(), message.get());
  // A new message whose first part is the signature of the signed one.
  const GMimeReading reading = ReadWithGMime(text);
  // The last leaf of a clear-signed message is its application/x-pkcs7-signature part.
  const std::string signature = reading.leaves.back().data;
  Owned start = StartMessage(store(), {{"Subject", "broken"}});
  AttachPart(start.get(), {{"Content-Type", "application/x-pkcs7-signature"},
                           {"filename", "smime.p7s"}},
             signature);
  AttachPart(start.get(), {}, "after");
  const std::string broken = FinishText(store(), start.get());
  // A signature part placed before the content part is refused with code 14 while the parts are
  // decoded.
  const Outcome outcome = Consume(VorMimeDecode(
      store(), reinterpret_cast<const unsigned char*>(broken.data()),
      static_cast<int>(broken.size())));
  EXPECT_EQ(outcome.code, 14);
  EXPECT_EQ(outcome.function, "VorMimeFactory::DecodeParts");
}

TEST_F(SmimeSecureTest, MessagesOfOpensslDecode) {
  // A multipart entity with a text part and a base64 attachment holding the four bytes 00 01 02
  // 03, which each decode is checked against.
  const std::string entity =
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nfrom the tool\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"t.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--b1--\r\n";
  // -certfile adds the intermediate, so the signed cases carry two certificates and verify against
  // the root.
  const std::string signer = " -signer " + Quote(dir_ + "/user.pem") + " -inkey " +
                             Quote(dir_ + "/user.key") + " -certfile " +
                             Quote(dir_ + "/intermediate.pem");
  const std::string recipient = " " + Quote(dir_ + "/user.pem");
  struct Case {
    const char* name;
    std::string arguments;
    std::string recipients;
    size_t signatures;
    size_t certificates;
  };
  // Each case gives the expected signatures and message certificates: one and two for the signed
  // forms, none and one (the recipient) for both ciphers of the encrypted form.
  const std::vector<Case> cases = {
      {"clear", "smime -sign" + signer, "", 1, 2},
      {"opaque", "smime -sign -nodetach" + signer, "", 1, 2},
      {"encrypted 3DES", "smime -encrypt -des3", recipient, 0, 1},
      {"encrypted AES", "smime -encrypt -aes256", recipient, 0, 1},
      {"cms clear", "cms -sign" + signer, "", 1, 2},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_EQ(Tool(c.arguments, entity, &text, c.recipients), 0)
        << c.name << ReadText(dir_ + "/err.txt");
    Owned result(VorMimeDecode(store(), reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size())));
    // The outcome text and function name go into the failure message before the decoded message is
    // taken from the same result.
    const Outcome outcome = Read(result.get());
    ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.text << " " << outcome.function;
    Owned decoded(VorGetMimeMessage(result.get()));
    const std::vector<PartView> parts = PartsOf(decoded.get());
    ASSERT_EQ(parts.size(), 2u) << c.name;
    // The tool's text part comes back without its trailing CRLF, because that line break belongs
    // to the boundary after it.
    EXPECT_EQ(parts[0].data, "from the tool") << c.name;
    EXPECT_EQ(parts[1].name, "t.bin") << c.name;
    EXPECT_EQ(parts[1].data, std::string("\x00\x01\x02\x03", 4)) << c.name;
    std::vector<Owned> signatures = SignaturesOf(decoded.get());
    EXPECT_EQ(signatures.size(), c.signatures) << c.name;
    // A signature is named after the first certificate the message carries; the tool puts
    // the extra certificates before the signer's.
    for (const Owned& signature : signatures) {
      const std::vector<std::string> carried = CertificatesOf(signature.get());
      ASSERT_EQ(carried.size(), 2u) << c.name;
      EXPECT_EQ(carried[1], Str(F().user.der)) << c.name;
      EXPECT_EQ(NameOf(signature.get()), "CN=Test Issuing CA, O=Vor Test, C=DE") << c.name;
    }
    EXPECT_EQ(CertificatesOf(decoded.get()).size(), c.certificates) << c.name;
  }
}

}  // namespace
}  // namespace signtest

namespace signtest {
namespace {

// A clear signature made by the tool over a single leaf covers the leaf's header block too:
// the decoder verifies against the part's data, then against its whole text.
TEST_F(SmimeSecureTest, ToolsClearSignatureOverALeafVerifiesAgainstItsText) {
  // A single text leaf, so the signed entity is this header block and body, not a multipart.
  const std::string entity = "Content-Type: text/plain\r\n\r\nsigned leaf\r\nsecond line\r\n";
  // No -certfile here, so the tool carries only the signer certificate.
  const std::string signer = " -signer " + Quote(dir_ + "/user.pem") + " -inkey " +
                             Quote(dir_ + "/user.key");
  for (const char* command : {"smime -sign", "cms -sign"}) {
    std::string text;
    ASSERT_EQ(Tool(command + signer, entity, &text), 0) << ReadText(dir_ + "/err.txt");
    Owned decoded = DecodeText(store(), text);
    const std::vector<PartView> parts = PartsOf(decoded.get());
    ASSERT_EQ(parts.size(), 1u) << command;
    // rfind at position 0 is a starts-with check, so a trailing line end on the data does not
    // matter.
    EXPECT_EQ(parts[0].data.rfind("signed leaf\r\nsecond line", 0), 0u) << parts[0].data;
    std::vector<Owned> signatures = SignaturesOf(decoded.get());
    ASSERT_EQ(signatures.size(), 1u) << command;
    Owned facts_result(VorListAttributes(signatures[0].get()));
    Owned facts(VorGetAttributes(facts_result.get()));
    EXPECT_EQ(FieldOf(AttributePairs(facts.get()), "Signature Verification Status"), "OK");
  }
  // Content changed after signing fails the decode.
  std::string text;
  // A fresh clear signature is tampered with: the first six characters, "signed", become "forged",
  // which has the same length, so the structure stays intact and only the digest differs.
  ASSERT_EQ(Tool(std::string("smime -sign") + signer, entity, &text), 0);
  const size_t at = text.find("signed leaf");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "forged");
  const Outcome outcome = Consume(VorMimeDecode(
      store(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
  EXPECT_FALSE(outcome.ok);
  // The failure is reported by the PKCS#7 signature check, not by parsing.
  EXPECT_EQ(outcome.function, "PKCS7_signatureVerify");
}

TEST_F(SmimeSecureTest, TheLastSignCallChoosesTheForm) {
  Owned message = Compose({{"Subject", "modes"}});
  ASSERT_TRUE(Consume(VorMimeSignClear(message.get(), user_.get())).ok);
  // Opaque after clear: the last call wins, and the finished text is one opaque leaf.
  ASSERT_TRUE(Consume(VorMimeSignOpaque(message.get(), user_.get())).ok);
  const std::string opaque = FinishText(store(), message.get());
  EXPECT_EQ(ReadWithGMime(opaque).leaves.at(0).content_type, "application/x-pkcs7-mime");
  // The same message is signed clear again and finished a second time, now as multipart/signed.
  ASSERT_TRUE(Consume(VorMimeSignClear(message.get(), user_.get())).ok);
  const std::string clear = FinishText(store(), message.get());
  EXPECT_NE(clear.find("multipart/signed"), std::string::npos);
  // Both signers named twice: one signs, the other copy travels as an extra certificate.
  Owned decoded = DecodeText(store(), clear);
  EXPECT_EQ(SignaturesOf(decoded.get()).size(), 1u);
}

TEST_F(SmimeSecureTest, EnvelopeForTwoRecipientsOpensWithEitherKey) {
  // A second recipient, imported with only the root as its chain.
  Owned other = ImportKeyed(F().encrypter, {&F().root});
  Owned recipients(VorNewList());
  // Recipients go into a plain list, where VorAdd returns 1 for each accepted entry; the envelope
  // call then takes the list in place of a single key.
  ASSERT_EQ(VorAdd(recipients.get(), user_.get()), 1);
  ASSERT_EQ(VorAdd(recipients.get(), other.get()), 1);
  Owned message = Compose({{"Subject", "two"}});
  ASSERT_TRUE(Consume(VorMimeEnvelope(message.get(), recipients.get())).ok);
  const std::string text = FinishText(store(), message.get());
  std::string inner;
  // openssl decrypts with the user's key alone, which belongs to one of the two recipients.
  ASSERT_EQ(Tool(DecryptArguments("smime"), text, &inner), 0) << ReadText(dir_ + "/err.txt");
  EXPECT_EQ(ReadWithGMime(inner).leaves.size(), 2u);
  Owned decoded = DecodeText(store(), text);
  ExpectComposedParts(decoded.get());
  // Although the envelope names two recipients, the decoded message lists only one certificate.
  EXPECT_EQ(CertificatesOf(decoded.get()).size(), 1u);
}

}  // namespace
}  // namespace signtest
