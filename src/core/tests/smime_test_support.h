// Helpers of the S/MIME tests: building messages through the C interface, reading decoded
// parts, and an independent reading of MIME text with GMime.
#ifndef VOR_CORE_TESTS_SMIME_TEST_SUPPORT_H_
#define VOR_CORE_TESTS_SMIME_TEST_SUPPORT_H_

#include <string>
#include <utility>
#include <vector>

#include "store_test_support.h"
#include "vor/vor.h"

using Fields = std::vector<std::pair<std::string, std::string>>;

// A new caller list of attributes.
Owned AttributeList(const Fields& fields);
// The message of a VorMimeStart on `target` with `fields` (no list when `fields` is empty and
// `with_list` is false).
Owned StartMessage(VorHandle target, const Fields& fields, bool with_list = true);
// Attaches a part; expects success.
void AttachPart(VorHandle message, const Fields& fields, const std::string& data);
// The S/MIME text of a finish (expects success).
std::string FinishText(VorHandle target, VorHandle message);
// The message of a successful decode.
Owned DecodeText(VorHandle target, const std::string& text);

// A decoded part as the caller sees it.
struct PartView {
  std::string name;  // VorGetName: the "filename" attribute ("" when it has none)
  std::string data;  // VorGetValue
  Fields fields;     // VorListAttributes
};
// The parts of a message or signature (VorListParts).
std::vector<PartView> PartsOf(VorHandle message_or_signature);
// The elements of the list filed in a result by a call, each with an open reference.
std::vector<Owned> Elements(VorHandle list);
// The value of the first field named `name` (exact), or "<none>".
std::string FieldOf(const Fields& fields, const std::string& name);

// The names of the top-level header fields of MIME text, in order (folded lines joined).
std::vector<std::string> FieldNames(const std::string& text);

// A leaf part found by GMime reading the text on its own.
struct GMimeLeaf {
  std::string content_type;  // "type/subtype"
  std::string filename;
  std::string data;  // after transfer decoding
};
struct GMimeReading {
  bool parsed = false;
  Fields headers;  // top-level header fields (name, decoded value)
  std::vector<GMimeLeaf> leaves;
};
GMimeReading ReadWithGMime(const std::string& text);

#endif  // VOR_CORE_TESTS_SMIME_TEST_SUPPORT_H_
