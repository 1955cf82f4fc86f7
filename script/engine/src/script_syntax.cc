/*
 * Splits script lines into fields, parses the script's integer notation, stores named variables
 * and numbered documents, and resolves an argument into its final text. SplitScriptLine and
 * ParseScriptInteger stand alone. ResolveValue reads through a ScriptVariables and a
 * ScriptDocuments, so a variable holding "DOC[n]" yields document n's lines joined with kCrLf.
 * Variable lookups follow the case mode of ScriptVariables, and changing that mode re-keys every
 * stored entry.
 */
#include "kolengine/script_syntax.h"

#include <algorithm>
#include <limits>

namespace kol {
namespace {

// Copies part onto out with each delimiter character turned into kFieldSeparator; with delimiter
// ',' the part "a,b" becomes a, separator, b.
void AppendReplacingDelimiter(std::string& out, std::string_view part, char delimiter) {
  for (char c : part) out += (c == delimiter) ? kFieldSeparator : c;
}

// The integer between '[' and the next ']' of a "DOC[" / "OBJ[" value; nullopt when there is
// none or it is not a number.
std::optional<int32_t> BracketNumber(std::string_view value) {
  const size_t open = value.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = value.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // The bracketed text goes through ParseScriptInteger, so "DOC[$A]" yields 10 and "DOC[ 3]"
  // yields 3, while "DOC[3 ]" yields nullopt.
  return ParseScriptInteger(value.substr(open + 1, close - open - 1));
}

// A text shorter than the prefix never matches, because substr clamps to the text's length.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// An empty line gives no fields, and any other line gives at least one. A line that already holds
// kFieldSeparator is split as it stands, with delimiters and qualifiers left in place. Otherwise
// delimiters become separators except inside a qualifier pair, whose contents are copied without
// the qualifiers: with ',' and '"', the line a,"b,c",d gives a, b,c and d.
std::vector<std::string> SplitScriptLine(std::string_view line, const ScriptSyntax& syntax) {
  std::vector<std::string> fields;
  if (line.empty()) return fields;

  std::string joined;
  if (line.find(kFieldSeparator) != std::string_view::npos) {
    joined.assign(line);
  } else {
    const size_t qualifiers =
        static_cast<size_t>(std::count(line.begin(), line.end(), syntax.qualifier));
    // Zero or one qualifier is plain text, so a lone qualifier stays inside its field.
    if (qualifiers < 2) {
      joined.reserve(line.size());
      AppendReplacingDelimiter(joined, line, syntax.delimiter);
    } else if (qualifiers % 2 != 0) {
      // An odd count of three or more replaces the whole line with kUnpairedQualifiers before the
      // split.
      joined.assign(kUnpairedQualifiers);
    } else {
      joined.reserve(line.size());
      std::string_view rest = line;
      for (;;) {
        const size_t open = rest.find(syntax.qualifier);
        if (open == std::string_view::npos) break;
        AppendReplacingDelimiter(joined, rest.substr(0, open), syntax.delimiter);
        const size_t close = rest.find(syntax.qualifier, open + 1);  // exists: the count is even
        // An empty pair adds nothing, so two adjacent qualifiers make an empty field.
        joined.append(rest.substr(open + 1, close - open - 1));
        rest = rest.substr(close + 1);
      }
      AppendReplacingDelimiter(joined, rest, syntax.delimiter);
    }
  }

  // Adjacent separators give empty fields and a trailing one gives an empty last field: SET,,A,,1
  // splits into SET, empty, A, empty, 1.
  size_t start = 0;
  for (;;) {
    const size_t sep = joined.find(kFieldSeparator, start);
    if (sep == std::string::npos) {
      fields.emplace_back(joined.substr(start));
      break;
    }
    fields.emplace_back(joined.substr(start, sep - start));
    start = sep + 1;
  }
  return fields;
}

// Accepts leading spaces, an optional sign, an optional '$' for hexadecimal, then one or more
// digits and nothing else; a trailing space or an empty digit part gives nullopt.
std::optional<int32_t> ParseScriptInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Hexadecimal may spell a negative number in its 32 bits ($FFFFFFFF is -1).
    const int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
    // Checking after every digit keeps value well inside int64: at most 0xFFFFFFFF * 16 + 15
    // before the check fails.
    if (value > limit) return std::nullopt;
  }
  if (base == 16) {
    int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    // The sign negates the bit pattern in unsigned arithmetic: -$1 gives -1 and -$FFFFFFFF gives
    // 1.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  // A negative decimal may reach 2147483648 in magnitude, so -2147483648 parses while 2147483648
  // does not.
  return static_cast<int32_t>(negative ? -value : value);
}

void ScriptVariables::Clear() { values_.clear(); }

// Re-keys each entry from the spelling stored when it was first set; if two names fold to one key,
// emplace keeps the first one the map yields.
void ScriptVariables::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive == case_sensitive_) return;
  case_sensitive_ = case_sensitive;
  std::unordered_map<std::string, Entry> rekeyed;
  for (auto& [key, entry] : values_) {
    const std::string new_key = Key(entry.name);
    rekeyed.emplace(new_key, std::move(entry));
  }
  values_ = std::move(rekeyed);
}

// Case-insensitive keys are the ASCII upper-case form, so "abc" and "ABC" share one entry.
std::string ScriptVariables::Key(std::string_view name) const {
  if (case_sensitive_) return std::string(name);
  return UpperAscii(name);
}

const std::string* ScriptVariables::Find(std::string_view name) const {
  if (values_.empty()) return nullptr;
  const auto it = case_sensitive_ ? values_.find(std::string(name)) : values_.find(Key(name));
  return it == values_.end() ? nullptr : &it->second.value;
}

void ScriptVariables::Set(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  // The first spelling is kept for re-keying; later spellings that reach the same key change only
  // the value.
  Entry& entry = values_[Key(name)];
  if (entry.name.empty()) entry.name.assign(name);
  // An empty value is stored as "#", which ResolveValue strips back to an empty text.
  entry.value = value.empty() ? std::string("#") : std::string(value);
}

bool ScriptVariables::Remove(std::string_view name) { return values_.erase(Key(name)) > 0; }

// Indices run 0, 1, 2 in opening order.
int ScriptDocuments::Open() {
  docs_.emplace_back();
  return static_cast<int>(docs_.size()) - 1;
}

// Lines sent to an index that was never opened are dropped.
void ScriptDocuments::AddLine(int index, std::string line) {
  if (Exists(index)) docs_[static_cast<size_t>(index)].push_back(std::move(line));
}

// kCrLf goes between lines, not after the last; an unknown index gives an empty text.
std::string ScriptDocuments::Text(int index) const {
  if (!Exists(index)) return {};
  const LineList& lines = docs_[static_cast<size_t>(index)];
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += kCrLf;
    text += lines[i];
  }
  return text;
}

// Text naming a variable is replaced by its stored value; other text is used as written. Only a
// stored value loses surrounding double quotes and is expanded: "DOC[n]" becomes document n's
// text, "OBJ[n]" becomes n. Then one leading '#' and a pair of single quotes come off, so the
// literal #'abc' resolves to abc.
std::string ResolveValue(std::string_view text, const ScriptVariables& variables,
                         const ScriptDocuments& documents) {
  std::string value(text);
  if (const std::string* stored = variables.Find(text)) {
    value = *stored;
    if (!value.empty() && value.front() == '"' && value.back() == '"') {
      value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    }
    if (StartsWith(value, "DOC[")) {
      const std::optional<int32_t> number = BracketNumber(value);
      // An unknown or malformed document reference is returned at once, skipping the '#' and quote
      // stripping below.
      if (!number || !documents.Exists(*number)) return value;
      value = documents.Text(*number);
    }
    if (StartsWith(value, "OBJ[")) {
      const std::optional<int32_t> number = BracketNumber(value);
      // A negative or malformed object number is returned unchanged in the same way.
      if (!number || *number < 0) return value;
      value = std::to_string(*number);
    }
  }
  if (!value.empty() && value.front() == '#') value.erase(0, 1);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace kol
