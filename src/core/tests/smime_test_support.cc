/*
 * Helpers over the C interface for the S/MIME tests: they build attribute lists, start, attach to,
 * finish and decode messages, and turn lists, parts and attributes into plain vectors and strings.
 * Each call's outcome is checked with a gtest expectation, so a failed call is reported but the
 * helper still returns whatever the result holds. ReadWithGMime parses finished text on its own:
 * it records the message's top fields in order and collects leaf parts depth-first, with their
 * decoded data.
 */
#include "smime_test_support.h"

#include <gmime/gmime.h>

#include <mutex>

// Each name and value pair becomes one attribute, in the given order; VorAdd is expected to return
// 1 for each entry.
Owned AttributeList(const Fields& fields) {
  Owned list(VorNewList());
  for (const auto& [name, value] : fields) {
    Owned attribute(VorNewAttribute(name.c_str(), value.c_str()));
    EXPECT_EQ(VorAdd(list.get(), attribute.get()), 1);
  }
  return list;
}

// With with_list false, the start call gets an empty Owned handle rather than a list with no
// entries.
Owned StartMessage(VorHandle target, const Fields& fields, bool with_list) {
  Owned list = with_list ? AttributeList(fields) : Owned();
  Owned result(VorMimeStart(target, list.get()));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text;
  return Owned(VorGetMimeMessage(result.get()));
}

void AttachPart(VorHandle message, const Fields& fields, const std::string& data) {
  Owned list = AttributeList(fields);
  const Outcome outcome = Consume(VorMimeAttach(
      message, list.get(), reinterpret_cast<const unsigned char*>(data.data()),
      static_cast<int>(data.size())));
  EXPECT_TRUE(outcome.ok) << outcome.text;
}

std::string FinishText(VorHandle target, VorHandle message) {
  // The result's value is the finished text, and it is returned even when the expectation below
  // fails.
  Owned result(VorMimeFinish(target, message));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text << " " << outcome.function;
  return ValueOf(result.get());
}

Owned DecodeText(VorHandle target, const std::string& text) {
  Owned result(VorMimeDecode(target, reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size())));
  const Outcome outcome = Read(result.get());
  EXPECT_TRUE(outcome.ok) << outcome.text << " " << outcome.function;
  return Owned(VorGetMimeMessage(result.get()));
}

std::vector<Owned> Elements(VorHandle list) {
  std::vector<Owned> elements;
  const int size = VorSize(list);
  // Each element handle from VorGetAt is owned separately, in index order; a size of 0 gives an
  // empty vector.
  for (int i = 0; i < size; ++i) elements.emplace_back(VorGetAt(list, i));
  return elements;
}

std::vector<PartView> PartsOf(VorHandle message_or_signature) {
  std::vector<PartView> views;
  Owned result(VorListParts(message_or_signature));
  EXPECT_EQ(VorIsCallSuccessful(result.get()), 1);
  Owned parts(VorGetParts(result.get()));
  for (const Owned& part : Elements(parts.get())) {
    PartView view;
    view.name = NameOf(part.get());
    view.data = ValueOf(part.get());
    Owned attributes_result(VorListAttributes(part.get()));
    Owned attributes(VorGetAttributes(attributes_result.get()));
    view.fields = AttributePairs(attributes.get());
    views.push_back(std::move(view));
  }
  return views;
}

std::string FieldOf(const Fields& fields, const std::string& name) {
  for (const auto& [field, value] : fields) {
    if (field == name) return value;
  }
  return "<none>";
}

// Scans CRLF lines up to the first empty one. For "Subject: x\r\n folded\r\n\r\n", the folded line
// that starts with a blank is skipped, giving just Subject.
std::vector<std::string> FieldNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    if (text[start] != ' ' && text[start] != '\t') {
      names.push_back(text.substr(start, text.find(':', start) - start));
    }
    start = end + 2;
  }
  return names;
}

namespace {

// Walks multiparts depth-first in part order; objects that are neither a multipart nor a part are
// skipped.
void CollectLeaves(GMimeObject* object, std::vector<GMimeLeaf>& leaves) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      CollectLeaves(g_mime_multipart_get_part(multipart, i), leaves);
    }
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  GMimeLeaf leaf;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  leaf.content_type = std::string(g_mime_content_type_get_media_type(type)) + "/" +
                      g_mime_content_type_get_media_subtype(type);
  const char* filename = g_mime_part_get_filename(GMIME_PART(object));
  if (filename != nullptr) leaf.filename = filename;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (content != nullptr) {
    GMimeStream* out = g_mime_stream_mem_new();
    // The data wrapper writes the content with its transfer encoding undone, so data holds the raw
    // bytes.
    g_mime_data_wrapper_write_to_stream(content, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    leaf.data.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
  }
  leaves.push_back(std::move(leaf));
}

}  // namespace

GMimeReading ReadWithGMime(const std::string& text) {
  static std::once_flag once;
  // GMime is initialised only once per process, before the first parse.
  std::call_once(once, [] { g_mime_init(); });
  GMimeReading reading;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message != nullptr) {
    // parsed stays false when GMime builds no message, and headers and leaves then stay empty.
    reading.parsed = true;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
      const char* value = g_mime_header_get_value(header);
      reading.headers.emplace_back(g_mime_header_get_name(header), value ? value : "");
    }
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) {
      CollectLeaves(body, reading.leaves);
    }
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return reading;
}
