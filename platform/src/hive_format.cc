/*
 * Converts a hive tree to and from its text file: a header line, one "[path]" line per key
 * followed by "sz name=text" or "dword name=number" lines, then a ".end" trailer. Key names escape
 * '%' and control bytes as %XX. Value names and texts use backslash escapes, and names also escape
 * '=', so the first unescaped '=' ends the name. ParseHive accepts only the complete framed form
 * and returns nullptr on any bad line, so a truncated file differs from an empty one.
 */
#include "hive_format.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace vor::platform::internal {
namespace {

constexpr std::string_view kHeader = "vor-registry-hive 1";
constexpr std::string_view kTrailer = ".end";
constexpr std::string_view kStringTag = "sz ";
constexpr std::string_view kDwordTag = "dword ";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Control bytes are 0x00 through 0x1F and DEL.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Upper-case digits: byte 0x1B is written as "1B".
void AppendHexByte(std::string& out, unsigned char c) {
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xf];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes two hex digits at text[pos]; -1 when malformed or NUL.
int DecodeHexByte(std::string_view text, size_t pos) {
  // Rejecting 0 means "%00" and "\x00" are parse errors, which keeps the rule that names and
  // values hold no NUL.
  if (pos + 2 > text.size()) return -1;
  int high = HexValue(text[pos]);
  int low = HexValue(text[pos + 1]);
  if (high < 0 || low < 0) return -1;
  int byte = high * 16 + low;
  return byte == 0 ? -1 : byte;
}

// Backslash, newline, CR and tab get named escapes, and other control bytes become \xHH (0x01
// becomes "\x01"). No raw newline is written, so each value stays on one line.
std::string EscapeWithBackslash(std::string_view text, bool escape_equals) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The switch tests the signed char, but IsControl tests the unsigned byte, so bytes above 0x7F
    // are copied unchanged.
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '=':
        out += escape_equals ? "\\=" : "=";
        break;
      default:
        if (IsControl(c)) {
          out += "\\x";
          AppendHexByte(out, c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Unescapes text[pos..] up to (not including) an unescaped `stop` character, or to the end
// when `stop` is NUL. On success advances `pos` to the stop character (or the end).
std::optional<std::string> UnescapeBackslash(std::string_view text, size_t& pos, char stop) {
  std::string out;
  while (pos < text.size()) {
    char ch = text[pos];
    // The stop character is tested only on raw text, so an escaped "\=" in a name never ends it.
    if (stop != '\0' && ch == stop) return out;
    if (ch == '\0') return std::nullopt;
    if (ch != '\\') {
      out += ch;
      ++pos;
      continue;
    }
    // A backslash as the last character has no escape letter after it and is malformed.
    if (pos + 1 >= text.size()) return std::nullopt;
    char kind = text[pos + 1];
    pos += 2;
    switch (kind) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '=':
        out += '=';
        break;
      // For "\x1B", pos already points past "\x"; the two hex digits give 0x1B and are then
      // skipped.
      case 'x': {
        int byte = DecodeHexByte(text, pos);
        if (byte < 0) return std::nullopt;
        out += static_cast<char>(byte);
        pos += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Reaching the end while a stop was wanted means the line had no '=' at all.
  if (stop != '\0') return std::nullopt;
  return out;
}

// Key names use only %XX escapes. A decoded '\' or '/' is refused because both separate names in
// key paths, and an empty name is refused too.
std::optional<std::string> UnescapeKeyComponent(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    char ch = text[pos];
    if (ch == '\0' || ch == '/') return std::nullopt;
    if (ch != '%') {
      out += ch;
      continue;
    }
    int byte = DecodeHexByte(text, pos + 1);
    if (byte < 0 || byte == '\\' || byte == '/') return std::nullopt;
    out += static_cast<char>(byte);
    // Together with the loop's ++pos, this skips all three characters of "%XX".
    pos += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The root gets no "[]" line unless it has values, but every other key gets its line even when
// empty, so keys without values survive a round trip. Values come first, then children
// recursively: child "B" of "A" is written as "[A\B]".
void SerializeKey(const HiveKey& key, const std::string& path, std::string& out) {
  if (!path.empty() || !key.values().empty()) {
    out += '[';
    out += path;
    out += "]\n";
  }
  for (const NamedValue& entry : key.values()) {
    if (entry.value.type == ValueType::kDword) {
      out += kDwordTag;
      out += EscapeValueName(entry.name);
      out += '=';
      out += std::to_string(entry.value.dword);
    } else {
      out += kStringTag;
      out += EscapeValueName(entry.name);
      out += '=';
      out += EscapeValueText(entry.value.text);
    }
    out += '\n';
  }
  for (const auto& child : key.children()) {
    std::string child_path = path;
    if (!child_path.empty()) child_path += '\\';
    child_path += EscapeKeyComponent(child->name());
    SerializeKey(*child, child_path, out);
  }
}

// Parses "[path]" and returns the key it names (created as needed), or nullptr.
HiveKey* ParseKeyLine(std::string_view line, HiveKey& root) {
  // The caller has already checked the leading '['. For "[A\B]", the inner text "A\B" is walked as
  // A, then B under A; "[]" names the root.
  if (line.size() < 2 || line.back() != ']') return nullptr;
  std::string_view inner = line.substr(1, line.size() - 2);
  HiveKey* key = &root;
  if (inner.empty()) return key;
  size_t start = 0;
  while (true) {
    size_t end = inner.find('\\', start);
    std::string_view raw = inner.substr(start, end == std::string_view::npos ? end : end - start);
    std::optional<std::string> name = UnescapeKeyComponent(raw);
    if (!name) return nullptr;
    // GetOrAddChild lets a repeated header, or a parent named after its children, reuse the same
    // key.
    key = key->GetOrAddChild(*name);
    if (end == std::string_view::npos) return key;
    start = end + 1;
  }
}

bool ParseValueLine(std::string_view line, HiveKey& key) {
  bool is_dword;
  if (line.starts_with(kStringTag)) {
    is_dword = false;
    line.remove_prefix(kStringTag.size());
  } else if (line.starts_with(kDwordTag)) {
    is_dword = true;
    line.remove_prefix(kDwordTag.size());
  } else {
    return false;
  }
  size_t pos = 0;
  std::optional<std::string> name = UnescapeBackslash(line, pos, '=');
  if (!name) return false;
  // pos stops on the '=', so +1 starts the rest just after it.
  std::string_view rest = line.substr(pos + 1);
  RegistryValue value;
  if (is_dword) {
    value.type = ValueType::kDword;
    if (rest.empty()) return false;
    // The number must fill the rest exactly: "12x", a minus sign and anything above 4294967295 are
    // rejected.
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value.dword);
    if (error != std::errc() || end != rest.data() + rest.size()) return false;
  } else {
    size_t text_pos = 0;
    // A NUL stop runs the text to the end of the line, so raw '=' characters are allowed inside a
    // string value.
    std::optional<std::string> text = UnescapeBackslash(rest, text_pos, '\0');
    if (!text) return false;
    value.type = ValueType::kString;
    value.text = std::move(*text);
  }
  key.SetValue(*name, value);
  return true;
}

}  // namespace

std::string EscapeKeyComponent(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (char ch : component) {
    auto c = static_cast<unsigned char>(ch);
    // '%' becomes "%25" and a tab "%09", so a parsed name never meets a stray '%'.
    if (ch == '%' || IsControl(c)) {
      out += '%';
      AppendHexByte(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string EscapeValueName(std::string_view name) { return EscapeWithBackslash(name, true); }

std::string EscapeValueText(std::string_view text) { return EscapeWithBackslash(text, false); }

std::string SerializeHive(const HiveKey& root) {
  std::string out;
  out += kHeader;
  out += '\n';
  SerializeKey(root, std::string(), out);
  out += kTrailer;
  out += '\n';
  return out;
}

std::unique_ptr<HiveKey> ParseHive(std::string_view text) {
  auto root = std::make_unique<HiveKey>(std::string());
  // Empty text is a hive that does not exist yet and reads as an empty root, not as damage.
  if (text.empty()) return root;

  std::vector<std::string_view> lines;
  size_t start = 0;
  // Splitting stops at the end of the text, so a final '\n' leaves no empty last line; ".end"
  // without a final newline is accepted too.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A missing trailer marks a truncated write, and the whole file is rejected.
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kTrailer) return nullptr;

  HiveKey* current = nullptr;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.front() == '[') {
      current = ParseKeyLine(line, *root);
      if (current == nullptr) return nullptr;
    } else if (current == nullptr || !ParseValueLine(line, *current)) {
      return nullptr;
    }
  }
  return root;
}

}  // namespace vor::platform::internal
