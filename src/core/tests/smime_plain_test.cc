// S/MIME messages without keys, through the C interface: plain and compressed messages
// finished on the session, read back by our decoder and by GMime as a fresh reader; large,
// binary, 8-bit and many-part messages; malformed input; argument and object checks.
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "smime_test_support.h"
#include "vor/vor.h"

namespace {

// Adds nothing to StoreTest; these tests drive only the session and never import keys or
// certificates.
class SmimePlainTest : public StoreTest {};

// Each output byte is the low 8 bits of one mt19937 draw, so a given size and seed always yields
// the same bytes; the tests rebuild expected data by calling it again with the same seed.
std::string Binary(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST_F(SmimePlainTest, OneTextPartGivesPlainMimeWithTheHeaderFields) {
  Owned message = StartMessage(session(), {{"Subject", "Claim 17"}, {"To", "agency@example.org"}});
  AttachPart(message.get(), {}, "Dear agency,\r\nplease find the claim.\r\n");
  const std::string text = FinishText(session(), message.get());

  // The expected order is MIME-Version, the generated Message-Id, the caller's fields in the order
  // given, then the single part's content fields lifted to the top level, since one part needs no
  // multipart.
  EXPECT_EQ(FieldNames(text), (std::vector<std::string>{"MIME-Version", "Message-Id", "Subject", "To",
                                             "Content-Type", "Content-Disposition",
                                             "Content-Transfer-Encoding"}));
  EXPECT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/plain\r\n"), std::string::npos);
  EXPECT_NE(text.find("Content-Transfer-Encoding: 7bit\r\n"), std::string::npos);
  // The CRLF pair ends the header block; the body must follow it byte for byte, as 7bit carries it
  // unencoded.
  EXPECT_NE(text.find("\r\n\r\nDear agency,\r\nplease find the claim.\r\n"), std::string::npos);

  // GMime serves as an independent reader, so this checks the output parses outside the library's
  // own decoder.
  const GMimeReading reading = ReadWithGMime(text);
  ASSERT_TRUE(reading.parsed);
  EXPECT_EQ(FieldOf(reading.headers, "Subject"), "Claim 17");
  ASSERT_EQ(reading.leaves.size(), 1u);
  EXPECT_EQ(reading.leaves[0].content_type, "text/plain");
  EXPECT_EQ(reading.leaves[0].data, "Dear agency,\r\nplease find the claim.\r\n");
}

TEST_F(SmimePlainTest, NoAttributesMeansNoMessageId) {
  Owned message = StartMessage(session(), {}, /*with_list=*/false);
  AttachPart(message.get(), {}, "hello");
  const std::string text = FinishText(session(), message.get());
  // rfind with position 0 can only match at the very start, so this tests that the text begins
  // with MIME-Version.
  EXPECT_EQ(text.rfind("MIME-Version: 1.0\r\n", 0), 0u);
  EXPECT_EQ(text.find("Message-Id"), std::string::npos);
  EXPECT_NE(text.find("Content-Transfer-Encoding: 7bit"), std::string::npos);
}

TEST_F(SmimePlainTest, MediaTypeAndEncodingFollowTheContent) {
  struct Case {
    const char* name;
    Fields fields;
    std::string data;
    const char* type;      // expected media type as GMime reads it
    const char* encoding;  // expected transfer encoding field
  };
  // Printable ASCII alone stays text/plain in 7bit; a NUL or 8-bit byte turns an untyped part into
  // base64 octet-stream. A caller's Content-Type is kept, but the html case shows even printable
  // text then goes out as base64.
  const std::vector<Case> cases = {
      {"printable text", {}, "plain words", "text/plain", "7bit"},
      {"NUL byte", {}, std::string("a\0b", 3), "application/octet-stream", "base64"},
      {"html on printable text", {{"Content-Type", "text/html"}}, "<p>x</p>", "text/html",
       "base64"},
      {"8-bit text", {}, "Gr\xC3\xBC\xC3\x9F" "e", "application/octet-stream", "base64"},
      {"typed binary", {{"Content-Type", "image/png"}, {"filename", "scan.png"}}, Binary(300, 1),
       "image/png", "base64"},
  };
  for (const Case& c : cases) {
    Owned message = StartMessage(session(), {{"Subject", c.name}});
    AttachPart(message.get(), c.fields, c.data);
    const std::string text = FinishText(session(), message.get());
    EXPECT_NE(text.find(std::string("Content-Transfer-Encoding: ") + c.encoding),
              std::string::npos)
        << c.name;
    const GMimeReading reading = ReadWithGMime(text);
    ASSERT_EQ(reading.leaves.size(), 1u) << c.name;
    EXPECT_EQ(reading.leaves[0].content_type, c.type) << c.name;
    // Data is compared after GMime decodes the transfer encoding, so every case must round-trip
    // exactly.
    EXPECT_EQ(reading.leaves[0].data, c.data) << c.name;
  }
}

TEST_F(SmimePlainTest, ContentTypeWithoutSlashFailsWith38) {
  Owned message = StartMessage(session(), {{"Subject", "x"}});
  AttachPart(message.get(), {{"Content-Type", "textplain"}}, "data");
  // The bad type is only refused at VorMimeFinish, not at attach time; the outcome names the
  // reporting function.
  const Outcome outcome = Consume(VorMimeFinish(session(), message.get()));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.code, 38);
  EXPECT_EQ(outcome.text, "Invalid MIME Type specified");
  EXPECT_EQ(outcome.function, "MimeManager::AddContentType");
}

TEST_F(SmimePlainTest, ManyKindsOfPartsRoundTrip) {
  // The 600-character subject forces header folding; the UTF-8 values, non-ASCII filename,
  // 70000-byte binary and empty attachment each exercise a different encoding path.
  const std::string long_subject(600, 'S');
  const std::string binary = Binary(70000, 2);
  const std::string eight_bit = "Zahnarztpraxis M\xC3\xBCller \xE2\x82\xAC 42\r\n";
  Owned message = StartMessage(
      session(), {{"Subject", long_subject},
                  {"X-Practice", "Praxis J\xC3\xBCrgen \xC3\x96zt\xC3\xBCrk"},
                  {"To", "a@example.org"}});
  AttachPart(message.get(), {}, "first part\r\n");
  AttachPart(message.get(), {{"filename", "Befund \xC3\xA4\xC3\xB6\xC3\xBC.pdf"}}, binary);
  AttachPart(message.get(), {{"Content-Type", "text/plain; charset=utf-8"}}, eight_bit);
  AttachPart(message.get(), {{"filename", "empty.txt"}}, "");
  const std::string text = FinishText(session(), message.get());

  // Header lines are folded by GMime: none longer than 998 characters.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_LE(end - start, 998u);
  }

  const GMimeReading reading = ReadWithGMime(text);
  ASSERT_TRUE(reading.parsed);
  EXPECT_EQ(FieldOf(reading.headers, "Subject"), long_subject);
  EXPECT_EQ(FieldOf(reading.headers, "X-Practice"), "Praxis J\xC3\xBCrgen \xC3\x96zt\xC3\xBCrk");
  ASSERT_EQ(reading.leaves.size(), 4u);
  EXPECT_EQ(reading.leaves[1].filename, "Befund \xC3\xA4\xC3\xB6\xC3\xBC.pdf");
  EXPECT_EQ(reading.leaves[1].data, binary);
  EXPECT_EQ(reading.leaves[2].data, eight_bit);

  // The library's own decoder must give back the unfolded header values and the four parts in
  // attach order.
  Owned decoded = DecodeText(session(), text);
  Owned attributes_result(VorListAttributes(decoded.get()));
  Owned attributes(VorGetAttributes(attributes_result.get()));
  const Fields top = AttributePairs(attributes.get());
  EXPECT_EQ(FieldOf(top, "Subject"), long_subject);
  EXPECT_EQ(FieldOf(top, "X-Practice"), "Praxis J\xC3\xBCrgen \xC3\x96zt\xC3\xBCrk");
  const std::vector<PartView> parts = PartsOf(decoded.get());
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].data, "first part\r\n");
  // A part attached without a filename comes back with an empty name.
  EXPECT_EQ(parts[0].name, "");
  EXPECT_EQ(parts[1].name, "Befund \xC3\xA4\xC3\xB6\xC3\xBC.pdf");
  EXPECT_EQ(parts[1].data, binary);
  EXPECT_EQ(parts[2].data, eight_bit);
  EXPECT_EQ(parts[3].name, "empty.txt");
  EXPECT_EQ(parts[3].data, "");
  // Giving a filename makes the part an attachment in its Content-Disposition.
  EXPECT_NE(FieldOf(parts[1].fields, "Content-Disposition").find("attachment"), std::string::npos);
}

// The layers are told by the media type alone: a file name in the Content-Type's parameters
// ("name=backup.gzip", "name=multipart.txt") never makes a plain part a layer.
TEST_F(SmimePlainTest, FileNamesInTheContentTypeDoNotMakeLayers) {
  // Each name contains the text of a layer media type (gzip, multipart, pkcs7-signature) to check
  // that only the real type decides.
  for (const char* name : {"backup.gzip", "multipart-form.txt", "x-pkcs7-signature.txt"}) {
    SCOPED_TRACE(name);
    // Alone (the part's Content-Type becomes the message's) and after another part.
    for (const bool alone : {true, false}) {
      Owned message = StartMessage(session(), {{"Subject", "files"}});
      if (!alone) AttachPart(message.get(), {}, "first part\r\n");
      AttachPart(message.get(), {{"filename", name}}, "plain text\r\n");
      const std::string text = FinishText(session(), message.get());
      Owned decoded = DecodeText(session(), text);
      const std::vector<PartView> parts = PartsOf(decoded.get());
      // One part alone or two after the cover part shows nothing was unpacked as a layer.
      ASSERT_EQ(parts.size(), alone ? 1u : 2u);
      EXPECT_EQ(parts.back().name, name);
      EXPECT_EQ(parts.back().data, "plain text\r\n");
    }
  }
}

TEST_F(SmimePlainTest, AThousandParts) {
  Owned message = StartMessage(session(), {{"Subject", "many"}});
  for (int i = 0; i < 1000; ++i) {
    // Even indices get short text, odd ones 64 seeded random bytes, so both encodings alternate
    // through the message.
    AttachPart(message.get(), {{"filename", "part" + std::to_string(i) + ".bin"}},
               i % 2 == 0 ? "text " + std::to_string(i) : Binary(64, static_cast<unsigned>(i)));
  }
  const std::string text = FinishText(session(), message.get());
  EXPECT_EQ(ReadWithGMime(text).leaves.size(), 1000u);
  Owned decoded = DecodeText(session(), text);
  const std::vector<PartView> parts = PartsOf(decoded.get());
  ASSERT_EQ(parts.size(), 1000u);
  // The sampled indices cover both part kinds and the first, middle and last positions.
  for (int i : {0, 1, 500, 999}) {
    EXPECT_EQ(parts[static_cast<size_t>(i)].name, "part" + std::to_string(i) + ".bin");
    EXPECT_EQ(parts[static_cast<size_t>(i)].data,
              i % 2 == 0 ? "text " + std::to_string(i) : Binary(64, static_cast<unsigned>(i)));
  }
}

TEST_F(SmimePlainTest, TwentyMegabyteAttachment) {
  // size_t{20} << 20 is 20 × 1048576 = 20971520 bytes.
  const std::string big = Binary(size_t{20} << 20, 3);
  Owned message = StartMessage(session(), {{"Subject", "big"}});
  AttachPart(message.get(), {{"filename", "big.bin"}}, big);
  AttachPart(message.get(), {}, "cover note");
  const std::string text = FinishText(session(), message.get());
  Owned decoded = DecodeText(session(), text);
  const std::vector<PartView> parts = PartsOf(decoded.get());
  ASSERT_EQ(parts.size(), 2u);
  // Sizes are compared first for a short failure message; EXPECT_TRUE on == keeps gtest from
  // printing 20 MiB of bytes on a mismatch.
  EXPECT_EQ(parts[0].data.size(), big.size());
  EXPECT_TRUE(parts[0].data == big);
}

TEST_F(SmimePlainTest, CompressionOnTheSessionRoundTrips) {
  Owned message = StartMessage(session(), {{"Subject", "packed"}, {"To", "x@example.org"}});
  AttachPart(message.get(), {}, "line one\r\n");
  AttachPart(message.get(), {{"filename", "data.bin"}}, Binary(5000, 4));
  // Compression is requested before finishing, so the finished text is a wrapper around the
  // compressed entity.
  ASSERT_TRUE(Consume(VorMimeCompress(message.get())).ok);
  const std::string text = FinishText(session(), message.get());

  // The wrapper: the message's fields, the gzip type, one base64 attachment.
  const GMimeReading reading = ReadWithGMime(text);
  ASSERT_EQ(reading.leaves.size(), 1u);
  EXPECT_EQ(reading.leaves[0].content_type, "application/gzip");
  EXPECT_EQ(reading.leaves[0].filename, "compressed.gz");
  EXPECT_EQ(FieldOf(reading.headers, "Subject"), "packed");
  // GMime writes the parameter without quotes where none are needed.
  EXPECT_NE(text.find("Content-Type: application/gzip; name=compressed.gz\r\n"), std::string::npos);

  // The member holds the inner entity: a multipart that GMime reads as well.
  const std::string member_path = PathOf("compressed.gz");
  {
    // The gzip member is written to a file and unpacked with the external gzip tool, so the format
    // is checked against a standard reader and not only against the library.
    FILE* file = std::fopen(member_path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(reading.leaves[0].data.data(), 1, reading.leaves[0].data.size(), file);
    std::fclose(file);
  }
  std::string inner;
  // gzip -dc writes to stdout, which the pipe collects; if popen fails, inner stays empty and the
  // two-leaf expectation below fails.
  if (FILE* pipe = ::popen(("gzip -dc '" + member_path + "'").c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) inner.append(chunk, n);
    // pclose returns 0 only when gzip exited successfully.
    EXPECT_EQ(::pclose(pipe), 0);
  }
  // The inner entity must be the multipart holding both attached parts.
  EXPECT_EQ(ReadWithGMime(inner).leaves.size(), 2u);

  // The decoder unpacks the compression layer by itself, so the original two parts come back
  // directly.
  Owned decoded = DecodeText(session(), text);
  const std::vector<PartView> parts = PartsOf(decoded.get());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].data, "line one\r\n");
  EXPECT_EQ(parts[1].data, Binary(5000, 4));
}

TEST_F(SmimePlainTest, KeysNeedAStore) {
  // Signers and recipients are certificates; a list of attributes is the wrong kind.
  Owned message = StartMessage(session(), {{"Subject", "x"}});
  Owned not_certificates = AttributeList({{"a", "b"}});
  // The three calls share one signature, which lets them loop over the function pointers; each one
  // refuses the list with code 8 from the message constructor.
  for (auto call : {VorMimeSignOpaque, VorMimeSignClear, VorMimeEnvelope}) {
    const Outcome outcome = Consume(call(message.get(), not_certificates.get()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, 8);
    EXPECT_EQ(outcome.function, "VorMimeMessage::VorMimeMessage");
  }
  // The refused calls changed nothing: the message still finishes as plain MIME.
  AttachPart(message.get(), {}, "text");
  EXPECT_NE(FinishText(session(), message.get()).find("text/plain"), std::string::npos);
}

TEST_F(SmimePlainTest, FindPartsFiltersOnTheirFields) {
  Owned message = StartMessage(session(), {{"Subject", "find"}});
  AttachPart(message.get(), {{"filename", "a.txt"}}, "alpha");
  AttachPart(message.get(), {{"filename", "b.pdf"}}, Binary(50, 5));
  AttachPart(message.get(), {{"filename", "c.txt"}}, "gamma");
  // The message round-trips through finish and decode, so filtering runs on parts as the decoder
  // rebuilt them.
  Owned decoded = DecodeText(session(), FinishText(session(), message.get()));

  struct Case {
    Fields criteria;
    std::vector<std::string> names;
  };
  // An empty criteria list matches every part and "*.txt*" matches both .txt names; the lone "*"
  // case expects no matches at all.
  const std::vector<Case> cases = {
      {{}, {"a.txt", "b.pdf", "c.txt"}},
      {{{"filename", "*.txt*"}}, {"a.txt", "c.txt"}},
      {{{"filename", "b.pdf"}}, {"b.pdf"}},
      {{{"filename", "*"}}, {}},
  };
  for (const Case& c : cases) {
    Owned criteria = AttributeList(c.criteria);
    Owned result(VorFindParts(decoded.get(), criteria.get()));
    Owned parts(VorGetParts(result.get()));
    std::vector<std::string> names;
    for (const Owned& part : Elements(parts.get())) names.push_back(NameOf(part.get()));
    EXPECT_EQ(names, c.names);
  }
  // A decoded plain message has no signatures.
  Owned signatures_result(VorListSignatures(decoded.get()));
  Owned signatures(VorGetSignatures(signatures_result.get()));
  EXPECT_EQ(VorSize(signatures.get()), 0);
  // A null criteria list is accepted and the call still succeeds.
  Owned found(VorFindSignatures(decoded.get(), nullptr));
  EXPECT_EQ(VorIsCallSuccessful(found.get()), 1);
}

TEST_F(SmimePlainTest, MalformedMimeGivesAFailedResult) {
  const std::string good_part =
      "Content-Type: text/plain\r\n\r\nhello\r\n";
  struct Case {
    const char* name;
    std::string text;
    int code;
    const char* message;
  };
  // The first two cases report code 21, while the parser failures expect code -1 with their own
  // texts. The cut base64 body has 15 characters, not a multiple of four; the other body holds
  // '!', which lies outside the base64 alphabet.
  const std::vector<Case> cases = {
      {"empty", "", 21, "Invalid MIME Message"},
      {"no header fields", "just some words\r\nand more\r\n", 21, "Invalid MIME Message"},
      {"multipart without boundary",
       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n" + good_part, -1,
       "Multipart without boundary"},
      {"boundary never appears",
       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n" + good_part,
       -1, "MIME message is truncated"},
      {"truncated base64",
       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8gd29ybGQ\r\n",
       -1, "Base64 content is cut short or invalid"},
      {"base64 with foreign characters",
       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nSGVs!!bG8=\r\n",
       -1, "Base64 content is cut short or invalid"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Consume(VorMimeDecode(
        session(), reinterpret_cast<const unsigned char*>(c.text.data()),
        static_cast<int>(c.text.size())));
    EXPECT_FALSE(outcome.ok) << c.name;
    EXPECT_EQ(outcome.code, c.code) << c.name;
    EXPECT_EQ(outcome.text, c.message) << c.name;
  }
  // A multipart cut before its closing boundary.
  Owned message = StartMessage(session(), {{"Subject", "cut"}});
  AttachPart(message.get(), {}, "one");
  AttachPart(message.get(), {}, "two");
  const std::string text = FinishText(session(), message.get());
  // The last "--" is the one closing the final delimiter, so the cut text keeps the boundary line
  // but loses the end of the multipart.
  const std::string cut = text.substr(0, text.rfind("--"));
  const Outcome outcome = Consume(VorMimeDecode(
      session(), reinterpret_cast<const unsigned char*>(cut.data()), static_cast<int>(cut.size())));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "MIME message is truncated");
}

TEST_F(SmimePlainTest, NestedMultipartsAndEnclosedMessagesAreFlattened) {
  // Hand-written input nests a multipart/alternative and a message/rfc822 inside the outer
  // multipart. The decoder must yield the four leaves in document order, with quoted-printable and
  // base64 bodies compared in decoded form.
  const std::string text =
      "MIME-Version: 1.0\r\nSubject: nested\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
      "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
      "--inner\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
      "--inner\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "<p>caf=C3=A9</p>\r\n"
      "--inner--\r\n"
      "--outer\r\nContent-Type: message/rfc822\r\n\r\n"
      "Subject: enclosed\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"x.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
      "--outer--\r\n";
  Owned decoded = DecodeText(session(), text);
  const std::vector<PartView> parts = PartsOf(decoded.get());
  ASSERT_EQ(parts.size(), 4u);
  // The CRLF before each boundary belongs to the delimiter, so "first" comes back without a line
  // break.
  EXPECT_EQ(parts[0].data, "first");
  EXPECT_EQ(parts[1].data, "plain");
  EXPECT_EQ(parts[2].data, "<p>caf\xC3\xA9</p>");
  EXPECT_EQ(parts[3].name, "x.bin");
  EXPECT_EQ(parts[3].data, std::string("\x00\x01\x02", 3));
}

TEST_F(SmimePlainTest, ArgumentChecks) {
  Owned message = StartMessage(session(), {{"Subject", "x"}});
  Owned attribute(VorNewAttribute("a", "b"));
  // An attribute where a list belongs, a negative length, a null pointer with a length.
  EXPECT_EQ(Consume(VorMimeStart(session(), attribute.get())).code, 8);
  EXPECT_EQ(Consume(VorMimeAttach(message.get(), nullptr, nullptr, 4)).code, 1);
  EXPECT_EQ(Consume(VorMimeAttach(message.get(), nullptr,
                                  reinterpret_cast<const unsigned char*>("x"), -1))
                .code,
            2);
  EXPECT_EQ(Consume(VorMimeDecode(session(), nullptr, 5)).code, 1);
  // Finishing something that is not a message.
  EXPECT_EQ(Consume(VorMimeFinish(session(), attribute.get())).code, 8);
  // Message operations on a list: not applicable.
  EXPECT_EQ(Consume(VorMimeCompress(attribute.get())).code, 0);
  const Outcome envelope = Consume(VorMimeEnvelope(attribute.get(), attribute.get()));
  EXPECT_EQ(envelope.code, 0);
  EXPECT_EQ(envelope.function, "MimeEnvelope");
  // A header name that is not a field name.
  Owned bad = StartMessage(session(), {{"Bad Name", "x"}});
  AttachPart(bad.get(), {}, "text");
  // A field name containing a space is only refused at finish time, with code 2.
  EXPECT_EQ(Consume(VorMimeFinish(session(), bad.get())).code, 2);
  // A value with line breaks cannot add fields of its own.
  Owned sneaky = StartMessage(session(), {{"Subject", "a\r\nBcc: evil@example.org"}});
  AttachPart(sneaky.get(), {}, "text");
  const GMimeReading reading = ReadWithGMime(FinishText(session(), sneaky.get()));
  // The CRLF inside the value must not produce a header of its own, so GMime must find no Bcc
  // field.
  EXPECT_EQ(FieldOf(reading.headers, "Bcc"), "<none>");
}

TEST_F(SmimePlainTest, TheMessageKeepsTheCallersList) {
  Owned list = AttributeList({{"Subject", "before"}});
  Owned result(VorMimeStart(session(), list.get()));
  Owned message(VorGetMimeMessage(result.get()));
  Owned later(VorNewAttribute("X-Later", "added"));
  // The attribute is added after VorMimeStart, yet it must appear in the finished header, so the
  // message reads the caller's list when it finishes.
  ASSERT_EQ(VorAdd(list.get(), later.get()), 1);
  AttachPart(message.get(), {}, "body");
  const GMimeReading reading = ReadWithGMime(FinishText(session(), message.get()));
  EXPECT_EQ(FieldOf(reading.headers, "X-Later"), "added");
}

TEST_F(SmimePlainTest, ThreadsFinishAndDecodeTheirOwnMessages) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of good, so the counters need no locking; a failed
  // message shows up as a count below 25.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &good] {
      for (int i = 0; i < 25; ++i) {
        const std::string body = "thread " + std::to_string(t) + " message " + std::to_string(i);
        // All four threads share one session object, each building, compressing, finishing and
        // decoding its own 25 messages on it.
        Owned message = StartMessage(session(), {{"Subject", body}});
        AttachPart(message.get(), {}, body);
        AttachPart(message.get(), {{"filename", "b.bin"}}, Binary(2000, static_cast<unsigned>(i)));
        // A fatal assertion inside the lambda only returns from that thread's function; the count
        // check after the join still runs.
        ASSERT_TRUE(Consume(VorMimeCompress(message.get())).ok);
        Owned decoded = DecodeText(session(), FinishText(session(), message.get()));
        const std::vector<PartView> parts = PartsOf(decoded.get());
        if (parts.size() == 2 && parts[0].data == body &&
            parts[1].data == Binary(2000, static_cast<unsigned>(i))) {
          ++good[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, (std::vector<int>{25, 25, 25, 25}));
}

}  // namespace
