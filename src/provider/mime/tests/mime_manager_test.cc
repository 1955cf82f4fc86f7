// MimeManager on its own: what it puts into an entity and takes out of one, including what
// the C interface does not show (a part's raw text, the add-fields flag, a message without
// parts).
#include <string>

#include "core/exception.h"
#include "core/list.h"
#include "core/mime.h"
#include "gtest/gtest.h"
#include "provider/mime/mime_manager.h"

namespace {

// Each field becomes an attribute of the part, in the order given, and the string's bytes become
// its data.
VorRef<VorMimePart> Part(const std::string& data,
                         std::initializer_list<std::pair<const char*, const char*>> fields = {}) {
  VorRef<VorList> attributes = MakeVor<VorList>(kVorTypeAttribute);
  for (const auto& [name, value] : fields) attributes->AddAttribute(name, value);
  return MakeVor<VorMimePart>(std::move(attributes), SecureBuffer::FromView(data));
}

// With header_fields set, Encode puts "MIME-Version" first, and adds a "Message-Id" whenever the
// message has attributes; tests that want the bare entity pass false.
std::string Encode(const VorMimeMessage& message, bool header_fields = true) {
  return MimeManager::Instance().Encode(message, header_fields).ToString();
}

VorRef<VorMimeMessage> Decode(const std::string& text) {
  return MimeManager::Instance().Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                        text.size());
}

const VorMimePart& PartAt(const VorMimeMessage& message, size_t index) {
  return *static_cast<const VorMimePart*>(message.parts()->at(index));
}

// The raw text of a leaf is its header block, an empty line and the content as it stands, without
// the line end before the next delimiter. "AAECAwQF" has 8 symbols and no padding, so
// IsWholeBase64 gives 8 / 4 * 3 = 6 bytes.
TEST(MimeManagerTest, Base64PartKeepsItsEncodedTextAsRaw) {
  const std::string text =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n"
      "--b\r\nContent-Type: multipart/alternative; boundary=\"c\"\r\n\r\n"
      "--c\r\nContent-Type: text/plain\r\n\r\ninner\r\n--c--\r\n"
      "--b--\r\n";
  VorRef<VorMimeMessage> message = Decode(text);
  ASSERT_EQ(message->parts()->count(), 2u);
  const VorMimePart& binary = PartAt(*message, 0);
  EXPECT_EQ(binary.data().ToString(), std::string("\x00\x01\x02\x03\x04\x05", 6));
  EXPECT_EQ(binary.raw().ToString(),
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF");
  // The nested multipart keeps its whole text as data, for a second decode.
  const VorMimePart& nested = PartAt(*message, 1);
  // For a multipart body part, DecodeBodyPart copies raw into data, so the two match byte for
  // byte.
  EXPECT_EQ(nested.data().ToString(), nested.raw().ToString());
  EXPECT_NE(nested.data().view().find("Content-Type: multipart/alternative"), std::string::npos);
  // The nested text opens with its own "Content-Type" field, so Decode finds header fields and a
  // multipart holding one part.
  VorRef<VorMimeMessage> again = Decode(nested.data().ToString());
  ASSERT_EQ(again->parts()->count(), 1u);
  EXPECT_EQ(PartAt(*again, 0).data().ToString(), "inner");
}

TEST(MimeManagerTest, ReadyEntityIsInsertedAsItIs) {
  VorRef<VorMimeMessage> inner = MakeVor<VorMimeMessage>();
  inner->AddPart(Part("one").get());
  inner->AddPart(Part(std::string("\x01\x02", 2), {{"filename", "two.bin"}}).get());
  // Two parts make the top a multipart. Without header fields its header list was cleared, so the
  // text starts with the Content-Type that Encode sets.
  const std::string entity = Encode(*inner, /*header_fields=*/false);
  EXPECT_EQ(entity.rfind("Content-Type: multipart/mixed; boundary=", 0), 0u);

  VorRef<VorMimeMessage> outer = MakeVor<VorMimeMessage>();
  VorRef<VorMimePart> ready = Part(entity);
  // With add-fields cleared, BodyPart hands the bytes to ReadyEntity, which parses them and writes
  // them back unchanged.
  ready->set_add_fields(false);
  outer->AddPart(ready.get());
  outer->AddPart(Part("signature bytes\x01", {{"Content-Type", "application/x-pkcs7-signature"},
                                             {"filename", "smime.p7s"}})
                     .get());
  // The clear sign mode with more than one part selects the multipart/signed type with its
  // protocol parameter.
  outer->set_sign_mode(VorMimeMessage::kSignClear);
  const std::string text = Encode(*outer);
  EXPECT_NE(text.find("multipart/signed; protocol=\"application/x-pkcs7-signature\""),
            std::string::npos);
  // The entity's bytes stand between the first delimiter and the next one.
  EXPECT_NE(text.find("\r\n" + entity + "\r\n--"), std::string::npos);
  VorRef<VorMimeMessage> decoded = Decode(text);
  ASSERT_EQ(decoded->parts()->count(), 2u);
  // The first part is not a leaf, so its raw is the parsed entity written again, and it must equal
  // the inserted bytes.
  EXPECT_EQ(PartAt(*decoded, 0).raw().ToString(), entity);
}

// With no parts, the top stays an empty leaf and no part is written. Decode finds an empty body
// and adds no part, leaving three attributes: MIME-Version, Message-Id and Subject.
TEST(MimeManagerTest, MessageWithoutPartsIsItsHeaderFields) {
  VorRef<VorMimeMessage> message = MakeVor<VorMimeMessage>();
  message->attributes()->AddAttribute("Subject", "only fields");
  const std::string text = Encode(*message);
  EXPECT_EQ(text.rfind("MIME-Version: 1.0\r\nMessage-Id: <", 0), 0u);
  EXPECT_NE(text.find("Subject: only fields\r\n\r\n"), std::string::npos);
  VorRef<VorMimeMessage> decoded = Decode(text);
  EXPECT_EQ(decoded->parts()->count(), 0u);
  EXPECT_EQ(decoded->attributes()->count(), 3u);
}

// type_given makes WritePart skip its own "Content-Type" and the name parameter. "abc" is
// printable and the part names no type, so it is still sent as 7bit.
TEST(MimeManagerTest, MessageLevelTypeLeavesThePartUntyped) {
  VorRef<VorMimeMessage> message = MakeVor<VorMimeMessage>();
  message->attributes()->AddAttribute("Content-Type", "application/x-custom");
  message->AddPart(Part("abc", {{"filename", "x.dat"}}).get());
  const std::string text = Encode(*message);
  // One "Content-Type": the message's; the part adds disposition and encoding after it.
  EXPECT_EQ(text.find("Content-Type"), text.rfind("Content-Type"));
  EXPECT_NE(text.find("Content-Type: application/x-custom\r\n"
                      "Content-Disposition: attachment; filename=x.dat\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n"),
            std::string::npos);
}

// "=3D" decodes to "=", and the soft break "=\r\n" is dropped, giving "a=bc". An x-uuencode part
// falls to the default case and is copied as it stands.
TEST(MimeManagerTest, QuotedPrintableAndUnknownEncodings) {
  VorRef<VorMimeMessage> qp = Decode(
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\n"
      "a=3Db=\r\nc");
  ASSERT_EQ(qp->parts()->count(), 1u);
  EXPECT_EQ(PartAt(*qp, 0).data().ToString(), "a=bc");
  // An encoding it does not decode is kept as it is.
  VorRef<VorMimeMessage> other = Decode(
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 x");
  EXPECT_EQ(PartAt(*other, 0).data().ToString(), "begin 644 x");
}

TEST(MimeManagerTest, PreambleAndEpilogueAreNotParts) {
  // (A closing boundary at the very end without a line end leaves GMime a CR on the last part's
  // content; the writers met here, ours and the openssl tool, always end the line.)
  for (const std::string end : {"--b--\r\n", "--b--\r\nepilogue text\r\n"}) {
    // Both endings must give the same two parts: the text before the first delimiter and after the
    // closing one is dropped.
    VorRef<VorMimeMessage> message = Decode(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\npreamble\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
        "--b\r\n\r\nsecond, no fields\r\n" + end);
    ASSERT_EQ(message->parts()->count(), 2u) << end;
    EXPECT_EQ(PartAt(*message, 0).data().ToString(), "first");
    EXPECT_EQ(PartAt(*message, 1).data().ToString(), "second, no fields") << end;
  }
}

// Sizes 1 to 13 cover each remainder of size modulo 3, so the last group carries zero, one or two
// padding signs. The bytes from 0xF0 up are not printable, so each part is written as base64.
TEST(MimeManagerTest, Base64OfEveryRemainderDecodes) {
  for (size_t size = 1; size <= 13; ++size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0xF0 + i);
    VorRef<VorMimeMessage> message = MakeVor<VorMimeMessage>();
    message->AddPart(Part(bytes).get());
    VorRef<VorMimeMessage> decoded = Decode(Encode(*message));
    ASSERT_EQ(decoded->parts()->count(), 1u) << size;
    EXPECT_EQ(PartAt(*decoded, 0).data().ToString(), bytes) << size;
  }
  // Line ends inside the last group.
  VorRef<VorMimeMessage> split = Decode(
      "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAEC\r\nAw\r\n=\r\n=\r\n");
  // The last group "Aw==" is spread over three lines. DecodeBase64 walks back over the blanks
  // until it has counted four non-blank bytes, and cuts before "Aw". There are 6 symbols and 2
  // pads, so the length is 8 / 4 * 3 - 2 = 4 bytes.
  EXPECT_EQ(PartAt(*split, 0).data().ToString(), std::string("\x00\x01\x02\x03", 4));
}

}  // namespace
