#include "provider/mime/mime_manager.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/exception.h"
#include "core/list.h"
#include "provider/mime/gmime_support.h"

using vor::gmime::FormatOptionsPtr;
using vor::gmime::GPtr;
using vor::gmime::GText;
using vor::gmime::ParserOptionsPtr;

namespace {

constexpr char kEncode[] = "MimeManager::Encode";
constexpr char kDecode[] = "MimeManager::Decode";
constexpr char kSignedType[] = "multipart/signed; protocol=\"application/x-pkcs7-signature\"";

// Printable text: every byte a printable ASCII character, CR or LF (empty content counts).
bool IsText(const SecureBuffer& data) {
  for (size_t i = 0; i < data.size(); ++i) {
    const unsigned char c = data.data()[i];
    if (!((c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n')) return false;
  }
  return true;
}

// A header field name: printable ASCII without blanks and without ':'.
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 33 || c > 126 || c == ':') return false;
  }
  return true;
}

// A header field body from an attribute value: its text, line breaks turned into blanks so that
// no value can start a field or a body of its own.
std::string FieldBody(const SecureBuffer& value) {
  std::string body(value.c_str());
  for (char& c : body) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return body;
}

// Sets the media type from an attribute value: the type before the first "/", everything
// after it verbatim as subtype (parameters travel with it); a file name adds the name
// parameter.
void AddContentType(GMimeObject* object, const SecureBuffer& type, const SecureBuffer* filename) {
  VOR_CHECK("MimeManager::AddContentType",
            std::string_view(type.c_str()).find('/') != std::string_view::npos,
            kVorInvalidMimeType);
  g_mime_object_set_header(object, "Content-Type", FieldBody(type).c_str(), nullptr);
  if (filename != nullptr) {
    g_mime_object_set_content_type_parameter(object, "name", FieldBody(*filename).c_str());
  }
}

void SetContent(GMimePart* part, const SecureBuffer& data, GMimeContentEncoding encoding) {
  GPtr<GMimeStream> stream = vor::gmime::StreamOver(data.data(), data.size());
  GPtr<GMimeDataWrapper> content(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_content_encoding(part, encoding);
}

// Writes `part` into `target` (a body part, or the message itself when `single`).
// `type_given`: the message's own attributes named a "Content-Type".
void WritePart(GMimePart* target, const VorMimePart& part, bool type_given, bool single) {
  GMimeObject* object = GMIME_OBJECT(target);
  const SecureBuffer* filename = part.Attribute("filename");
  if (filename != nullptr && filename->empty()) filename = nullptr;
  const SecureBuffer* type = part.Attribute("Content-Type");
  const bool plain = IsText(part.data()) && (type == nullptr || type->TextEquals("text/plain"));
  if (type != nullptr) {
    AddContentType(object, *type, filename);
  } else if (!type_given) {
    g_mime_object_set_header(object, "Content-Type",
                             plain ? "text/plain" : "application/octet-stream", nullptr);
    if (single && filename != nullptr) {
      g_mime_object_set_content_type_parameter(object, "name", FieldBody(*filename).c_str());
    }
  }
  g_mime_object_set_header(object, "Content-Disposition",
                           filename != nullptr ? "attachment" : "inline", nullptr);
  if (filename != nullptr) {
    g_mime_object_set_content_disposition_parameter(object, "filename",
                                                    FieldBody(*filename).c_str());
  }
  SetContent(target, part.data(),
             plain ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_BASE64);
}

// A body part that is a ready MIME entity (add-fields clear): GMime parses it and writes it
// back as it was, so that the bytes a signature covers stay the same.
GPtr<GMimeObject> ReadyEntity(const VorMimePart& part) {
  GPtr<GMimeStream> stream = vor::gmime::StreamOver(part.data().data(), part.data().size());
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GPtr<GMimeObject> entity(g_mime_parser_construct_part(parser.get(), nullptr));
  if (!entity) throw MimeException(VOR_WHERE(kEncode), "Unable to parse the MIME entity to insert");
  return entity;
}

GPtr<GMimeObject> BodyPart(const VorMimePart& part) {
  if (!part.add_fields()) return ReadyEntity(part);
  GPtr<GMimeObject> object(GMIME_OBJECT(g_mime_part_new()));
  g_mime_header_list_clear(g_mime_object_get_header_list(object.get()));
  WritePart(GMIME_PART(object.get()), part, false, false);
  return object;
}

// ---- Decoding ----

// The first fault GMime reports that makes the text unusable; lesser findings (repeated or
// 8-bit header fields, odd parameters) are accepted.
struct ParseFault {
  const char* text = nullptr;
};

const char* FaultText(GMimeParserWarning code) {
  switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART:
      return "Multipart without any body part";
    case GMIME_WARN_TRUNCATED_MESSAGE:
      return "MIME message is truncated";
    case GMIME_WARN_MALFORMED_MESSAGE:
      return "MIME message is malformed";
    case GMIME_CRIT_INVALID_HEADER_NAME:
      return "Invalid header field name";
    case GMIME_CRIT_CONFLICTING_HEADER:
      return "Conflicting header fields";
    case GMIME_CRIT_CONFLICTING_PARAMETER:
      return "Conflicting header field parameters";
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
      return "Multipart without boundary";
    case GMIME_CRIT_NESTING_OVERFLOW:
      return "MIME parts nested too deeply";
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
      return "Body part without header fields or content";
    default:
      return nullptr;
  }
}

void RecordFault(gint64, GMimeParserWarning code, const gchar*, gpointer user_data) {
  auto* fault = static_cast<ParseFault*>(user_data);
  if (fault->text == nullptr) fault->text = FaultText(code);
}

void AddFields(GMimeObject* object, VorList* attributes) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* value = g_mime_header_get_value(header);
    attributes->AddAttribute(g_mime_header_get_name(header), value != nullptr ? value : "");
  }
}

void AddFilename(GMimeObject* object, VorList* attributes) {
  const char* filename = g_mime_object_get_content_disposition_parameter(object, "filename");
  if (filename == nullptr || *filename == '\0') {
    filename = g_mime_object_get_content_type_parameter(object, "name");
  }
  if (filename != nullptr && *filename != '\0') attributes->AddAttribute("filename", filename);
}

// Classes of bytes in base64 content.
enum Base64Class : unsigned char { kForeign, kSymbol, kSpace, kPad };

constexpr std::array<unsigned char, 256> MakeBase64Classes() {
  std::array<unsigned char, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kSymbol;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kSymbol;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kSymbol;
  classes['+'] = classes['/'] = kSymbol;
  classes[' '] = classes['\t'] = classes['\r'] = classes['\n'] = kSpace;
  classes['='] = kPad;
  return classes;
}
constexpr std::array<unsigned char, 256> kBase64Classes = MakeBase64Classes();

// Base64 text that is whole: only the alphabet, blanks and line ends, padding only at the end,
// and a length that is a multiple of four. `decoded` receives the length it decodes to.
bool IsWholeBase64(const SecureBuffer& text, size_t* decoded) {
  size_t counts[4] = {0, 0, 0, 0};
  size_t symbols_after_padding = 0;
  const unsigned char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char kind = kBase64Classes[p[i]];
    ++counts[kind];
    symbols_after_padding += (kind == kSymbol) & (counts[kPad] != 0);
  }
  const size_t padding = counts[kPad];
  const bool whole = counts[kForeign] == 0 && symbols_after_padding == 0 && padding <= 2 &&
                     (counts[kSymbol] + padding) % 4 == 0;
  *decoded = whole ? (counts[kSymbol] + padding) / 4 * 3 - padding : 0;
  return whole;
}

// Decodes whole base64 text into a buffer of its decoded `length`. GMime's decoder writes a
// padded last group in full before taking the padding back, so that group is decoded apart.
SecureBuffer DecodeBase64(const SecureBuffer& text, size_t length) {
  const unsigned char* p = text.data();
  size_t cut = text.size();
  for (int symbols = 0; cut > 0 && symbols < 4;) {
    if (kBase64Classes[p[--cut]] != kSpace) ++symbols;
  }
  if (length == 0) return SecureBuffer();
  SecureBuffer out(length);
  int state = 0;
  guint32 save = 0;
  const size_t written = g_mime_encoding_base64_decode_step(p, cut, out.mutable_data(), &state, &save);
  unsigned char last[3];
  const size_t tail =
      g_mime_encoding_base64_decode_step(p + cut, text.size() - cut, last, &state, &save);
  if (written + tail != length) {
    throw MimeException(VOR_WHERE(kDecode), "Base64 content is cut short or invalid");
  }
  std::memcpy(out.mutable_data() + written, last, tail);
  explicit_bzero(last, sizeof last);
  return out;
}

SecureBuffer DecodeQuotedPrintable(const SecureBuffer& text) {
  SecureBuffer out(text.size() + 4);
  int state = 0;
  guint32 save = 0;
  const size_t written =
      g_mime_encoding_quoted_decode_step(text.data(), text.size(), out.mutable_data(), &state,
                                         &save);
  return SecureBuffer(out.data(), written);
}

// The content of a leaf part after transfer decoding (base64 and quoted-printable only);
// `encoded` receives the content as it stands in the text.
SecureBuffer LeafData(GMimePart* part, SecureBuffer& encoded) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (wrapper == nullptr) return SecureBuffer();
  GMimeStream* stream = g_mime_data_wrapper_get_stream(wrapper);
  if (stream == nullptr) return SecureBuffer();
  if (!vor::gmime::ReadAll(stream, encoded)) {
    throw MimeException(VOR_WHERE(kDecode), "Unable to read the content of a body part");
  }
  // The transfer encoding as GMime parsed it from the header (any case, blanks around it).
  switch (g_mime_part_get_content_encoding(part)) {
    case GMIME_CONTENT_ENCODING_BASE64: {
      size_t length = 0;
      if (!IsWholeBase64(encoded, &length)) {
        throw MimeException(VOR_WHERE(kDecode), "Base64 content is cut short or invalid");
      }
      return DecodeBase64(encoded, length);
    }
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
      return DecodeQuotedPrintable(encoded);
    default:
      return encoded.Clone();
  }
}

SecureBuffer ObjectText(GMimeObject* object) {
  SecureBuffer text;
  if (!vor::gmime::WriteObject(object, text)) {
    throw MimeException(VOR_WHERE(kDecode), "Unable to write a body part");
  }
  return text;
}

// The body of a non-multipart entity: a leaf's decoded content, or the text of an enclosed
// message.
SecureBuffer BodyOf(GMimeObject* object) {
  if (GMIME_IS_PART(object)) {
    SecureBuffer encoded;
    return LeafData(GMIME_PART(object), encoded);
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner != nullptr) return ObjectText(GMIME_OBJECT(inner));
  }
  return SecureBuffer();
}

VorRef<VorMimePart> DecodeBodyPart(GMimeObject* object) {
  VorRef<VorList> attributes = MakeVor<VorList>(kVorTypeAttribute);
  AddFields(object, attributes.get());
  AddFilename(object, attributes.get());
  SecureBuffer raw;
  SecureBuffer data;
  if (GMIME_IS_PART(object)) {
    // A leaf's text is its header block, the empty line and its content as it stands (what
    // GMime writes back for a parsed part, without writing the content again).
    SecureBuffer encoded;
    data = LeafData(GMIME_PART(object), encoded);
    FormatOptionsPtr options = vor::gmime::CrlfFormat();
    GText headers(g_mime_object_get_headers(object, options.get()));
    raw.Append(headers != nullptr ? headers.get() : "");
    raw.Append("\r\n");
    raw.Append(encoded.data(), encoded.size());
  } else {
    raw = ObjectText(object);
    data = GMIME_IS_MULTIPART(object) ? raw.Clone() : BodyOf(object);
  }
  return MakeVor<VorMimePart>(std::move(attributes), std::move(data), std::move(raw));
}

}  // namespace

MimeManager& MimeManager::Instance() {
  static MimeManager* manager = new MimeManager();
  return *manager;
}

MimeManager::MimeManager() { vor::gmime::EnsureInitialised(); }

SecureBuffer MimeManager::Encode(const VorMimeMessage& message, bool include_header_fields) {
  std::lock_guard<std::mutex> hold(lock_);
  const VorList& parts = *message.parts();
  GPtr<GMimeObject> top(parts.count() > 1 ? GMIME_OBJECT(g_mime_multipart_new())
                                          : GMIME_OBJECT(g_mime_part_new()));
  g_mime_header_list_clear(g_mime_object_get_header_list(top.get()));

  bool type_given = false;
  if (include_header_fields) {
    g_mime_object_append_header(top.get(), "MIME-Version", "1.0", nullptr);
    const VorList& attributes = *message.attributes();
    if (!attributes.empty()) {
      GText id(g_mime_utils_generate_message_id(g_get_host_name()));
      g_mime_object_append_header(top.get(), "Message-Id", ("<" + std::string(id.get()) + ">").c_str(),
                                  nullptr);
    }
    for (const VorRef<VorBase>& element : attributes) {
      if (element->type() != kVorTypeAttribute) continue;
      const auto* attribute = static_cast<const VorAttribute*>(element.get());
      const char* name = attribute->name().c_str();
      VOR_CHECK(kEncode, IsFieldName(name), kVorArgumentInvalid);
      g_mime_object_append_header(top.get(), name, FieldBody(attribute->value()).c_str(), nullptr);
      if (std::strcmp(name, "Content-Type") == 0) type_given = true;
    }
  }

  if (parts.count() > 1) {
    g_mime_object_set_header(
        top.get(), "Content-Type",
        message.sign_mode() == VorMimeMessage::kSignClear ? kSignedType : "multipart/mixed",
        nullptr);
    GMimeMultipart* multipart = GMIME_MULTIPART(top.get());
    g_mime_multipart_set_boundary(multipart, nullptr);
    for (const VorRef<VorBase>& element : parts) {
      if (element->type() != kVorTypeMimePart) continue;
      GPtr<GMimeObject> body = BodyPart(*static_cast<const VorMimePart*>(element.get()));
      g_mime_multipart_add(multipart, body.get());
    }
  } else if (parts.count() == 1 && parts.at(0)->type() == kVorTypeMimePart) {
    WritePart(GMIME_PART(top.get()), *static_cast<const VorMimePart*>(parts.at(0)), type_given,
              true);
  }

  SecureBuffer text;
  if (!vor::gmime::WriteObject(top.get(), text)) {
    throw MimeException(VOR_WHERE(kEncode), "Unable to write the MIME message");
  }
  return text;
}

VorRef<VorMimeMessage> MimeManager::Decode(const unsigned char* data, size_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  vor::gmime::BorrowedStream stream(data, size);
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  ParserOptionsPtr options(g_mime_parser_options_new());
  ParseFault fault;
  g_mime_parser_options_set_warning_callback(options.get(), RecordFault, &fault);
  GPtr<GMimeObject> top(g_mime_parser_construct_part(parser.get(), options.get()));
  VOR_CHECK(kDecode, top != nullptr, kVorInvalidMime);
  VOR_CHECK(kDecode, g_mime_header_list_get_count(g_mime_object_get_header_list(top.get())) > 0,
            kVorInvalidMime);
  if (fault.text != nullptr) throw MimeException(VOR_WHERE(kDecode), fault.text);

  VorRef<VorMimeMessage> message = MakeVor<VorMimeMessage>();
  AddFields(top.get(), message->attributes());
  if (GMIME_IS_MULTIPART(top.get())) {
    GMimeMultipart* multipart = GMIME_MULTIPART(top.get());
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      message->AddPart(DecodeBodyPart(g_mime_multipart_get_part(multipart, i)).get());
    }
  } else {
    SecureBuffer body = BodyOf(top.get());
    if (!body.empty()) {
      VorRef<VorList> attributes = message->attributes()->Copy();
      AddFilename(top.get(), attributes.get());
      message->AddPart(
          MakeVor<VorMimePart>(std::move(attributes), std::move(body), SecureBuffer(data, size))
              .get());
    }
  }
  return message;
}
