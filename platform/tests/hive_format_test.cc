// The hive text format on its own: escaping, round trips of arbitrary trees, and rejection of
// every damaged form a crash or an editor could leave.
#include "hive_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "hive_tree.h"

namespace vor::platform::internal {
namespace {

// Each raw string goes through three escapers. Value names escape '=', because it separates a name
// from its text on a value line. Names and text escape backslash, newline, carriage return and tab
// with backslash codes, and other control bytes with uppercase \xHH. Key components use percent
// codes, so a literal '%' becomes %25, and they keep '=' and backslash raw. All three leave
// brackets and bytes at or above 0x80 unchanged.
TEST(HiveEscapeTest, FieldsEscapeWhatTheirLineSyntaxNeeds) {
  struct Case {
    std::string raw, name, text, key;
  };
  const Case cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"a=b", "a\\=b", "a=b", "a=b"},
      {"back\\slash", "back\\\\slash", "back\\\\slash", "back\\slash"},
      {"nl\ncr\rtab\t", "nl\\ncr\\rtab\\t", "nl\\ncr\\rtab\\t", "nl%0Acr%0Dtab%09"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F", "\\x01\\x1F\\x7F", "%01%1F%7F"},
      {"100%", "100%", "100%", "100%25"},
      {"[x]", "[x]", "[x]", "[x]"},
      {"\xc3\xa9\xff", "\xc3\xa9\xff", "\xc3\xa9\xff", "\xc3\xa9\xff"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the raw input, so the failing row can be found.
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(EscapeValueName(c.raw), c.name);
    EXPECT_EQ(EscapeValueText(c.raw), c.text);
    EXPECT_EQ(EscapeKeyComponent(c.raw), c.key);
  }
}

// Each byte has a one-in-four chance of coming from the special list and otherwise is any value
// from 1 to 255. NUL is never produced, and the length can be 0.
std::string RandomBytes(std::mt19937& rng, size_t max_length) {
  std::uniform_int_distribution<size_t> length(0, max_length);
  // Weighted towards the bytes the format treats specially.
  static const std::string special = "\\=%[]\n\r\t.\x01\x7f\xff /";
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<int> any_byte(1, 255);
  std::uniform_int_distribution<size_t> special_index(0, special.size() - 1);
  std::string out(length(rng), 'x');
  for (char& c : out) {
    c = pick(rng) == 0 ? special[special_index(rng)] : static_cast<char>(any_byte(rng));
  }
  return out;
}

// Adds 0 to 4 values, each a random DWORD or random text, then 0 to 4 children, recursing until
// depth reaches 0. A call with depth 3 on the root builds at most three levels of keys below it.
void AddRandomContent(std::mt19937& rng, HiveKey& key, int depth) {
  std::uniform_int_distribution<int> count(0, 4);
  for (int i = count(rng); i > 0; --i) {
    RegistryValue value;
    if (rng() % 2 == 0) {
      value.type = ValueType::kDword;
      value.dword = static_cast<uint32_t>(rng());
    } else {
      // The text branch leaves the value's type at its default.
      value.text = RandomBytes(rng, 40);
    }
    key.SetValue(RandomBytes(rng, 12), value);
  }
  // At depth 0 the key keeps its values but gets no children.
  if (depth == 0) return;
  for (int i = count(rng); i > 0; --i) {
    std::string name = RandomBytes(rng, 10);
    // Key names cannot hold separators and cannot be empty.
    for (char& c : name) {
      if (c == '\\' || c == '/') c = '_';
    }
    if (name.empty()) name = "k";
    AddRandomContent(rng, *key.GetOrAddChild(name), depth - 1);
  }
}

// Compares by position, so a round trip must keep the order of values and children as well as
// their contents. The ASSERTs on sizes end the comparison of that key before the index loops could
// run past the shorter list.
void ExpectSameTree(const HiveKey& a, const HiveKey& b) {
  EXPECT_EQ(a.name(), b.name());
  ASSERT_EQ(a.values().size(), b.values().size()) << a.name();
  for (size_t i = 0; i < a.values().size(); ++i) {
    EXPECT_EQ(a.values()[i].name, b.values()[i].name);
    EXPECT_EQ(a.values()[i].value.type, b.values()[i].value.type);
    EXPECT_EQ(a.values()[i].value.text, b.values()[i].value.text);
    EXPECT_EQ(a.values()[i].value.dword, b.values()[i].value.dword);
  }
  ASSERT_EQ(a.children().size(), b.children().size()) << a.name();
  for (size_t i = 0; i < a.children().size(); ++i) {
    ExpectSameTree(*a.children()[i], *b.children()[i]);
  }
}

TEST(HiveFormatTest, ArbitraryTreesRoundTrip) {
  // A fixed seed makes every run build the same 200 trees.
  std::mt19937 rng(20260101);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    HiveKey root("");
    AddRandomContent(rng, root, 3);
    std::string text = SerializeHive(root);
    std::unique_ptr<HiveKey> parsed = ParseHive(text);
    ASSERT_NE(parsed, nullptr) << text;
    ExpectSameTree(root, *parsed);
    // Writing the parsed tree again must give the same bytes, so the serialised form has exactly
    // one spelling.
    EXPECT_EQ(SerializeHive(*parsed), text);
  }
}

// A file cut anywhere (as a torn write would leave it) is recognised as damaged; only the
// closing newline may be missing.
TEST(HiveFormatTest, EveryTruncationIsDetected) {
  // A small tree with a nested text value, a DWORD on the root and a key with no values.
  HiveKey root("");
  RegistryValue text_value;
  text_value.text = "/home/ann/store.db";
  root.GetOrAddChild("SOFTWARE")->GetOrAddChild("Vor")->SetValue("Store", text_value);
  RegistryValue dword_value;
  dword_value.type = ValueType::kDword;
  dword_value.dword = 123456;
  root.SetValue("Count", dword_value);
  root.GetOrAddChild("Empty");
  const std::string text = SerializeHive(root);

  // Empty input is an empty hive, not damage.
  EXPECT_NE(ParseHive(""), nullptr);
  // Every prefix from 1 to size-2 bytes must be rejected. The loop stops before size-1, because a
  // text of 60 bytes cut to 59 lacks only its final newline and is accepted below.
  for (size_t length = 1; length + 1 < text.size(); ++length) {
    EXPECT_EQ(ParseHive(text.substr(0, length)), nullptr) << text.substr(0, length);
  }
  std::unique_ptr<HiveKey> without_last_newline = ParseHive(text.substr(0, text.size() - 1));
  ASSERT_NE(without_last_newline, nullptr);
  ExpectSameTree(root, *without_last_newline);
}

// The root's section is written as "[]", an unnamed value as "sz =top", and keys without values
// still get a section line, each parent before its child.
TEST(HiveFormatTest, RootValuesAndEmptyKeysAreWritten) {
  HiveKey root("");
  RegistryValue value;
  value.text = "top";
  root.SetValue("", value);
  root.GetOrAddChild("Empty")->GetOrAddChild("Leaf");
  EXPECT_EQ(SerializeHive(root),
            "vor-registry-hive 1\n[]\nsz =top\n[Empty]\n[Empty\\Leaf]\n.end\n");
}

// "[a]" merges into the earlier "[A]" instead of adding a third child. "V=2" replaces "v" but
// keeps the first spelling and position, and "w" is appended after it.
TEST(HiveFormatTest, RepeatedKeysMergeAndALaterValueWins) {
  std::unique_ptr<HiveKey> root =
      ParseHive("vor-registry-hive 1\n[A]\nsz v=1\n[B]\n[a]\nsz V=2\ndword w=3\n.end\n");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children().size(), 2u);
  const HiveKey* a = root->FindChild("A");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->values().size(), 2u);
  EXPECT_EQ(a->values()[0].name, "v");
  EXPECT_EQ(a->values()[0].value.text, "2");
  EXPECT_EQ(a->values()[1].value.dword, 3u);
}

}  // namespace
}  // namespace vor::platform::internal
