// The claim script line format: splitting a line into fields, script variables, embedded
// documents, and resolving a field's text into the value a function receives.
//
// Plain values without locks: one interpreter (one thread) owns its variables and documents.
#ifndef KOLENGINE_SCRIPT_SYNTAX_H_
#define KOLENGINE_SCRIPT_SYNTAX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kolengine/text_lines.h"

namespace kol {

// Separator between the fields of a split line. A line that already holds it is taken as split.
inline constexpr char kFieldSeparator = '\xFD';
// Highest character code a String or PChar parameter may hold.
inline constexpr unsigned char kHighestTextChar = 250;
// What a line with an odd number (3 or more) of text qualifiers becomes.
inline constexpr std::string_view kUnpairedQualifiers = "ERROR Unpaired Text Qualifiers";

struct ScriptSyntax {
  char delimiter = ',';
  char qualifier = '"';
};

// Splits a line into its fields. An empty line gives no fields. Qualified parts keep their
// delimiters and lose their qualifiers; a single qualifier is an ordinary character; an odd
// count of three or more turns the whole line into the one field kUnpairedQualifiers.
std::vector<std::string> SplitScriptLine(std::string_view line, const ScriptSyntax& syntax);

// A signed 32-bit integer as the script language writes it: optional sign, decimal digits or
// '$' and hexadecimal digits. Leading blanks are allowed, nothing may follow. nullopt when the
// text is not such a number or does not fit.
std::optional<int32_t> ParseScriptInteger(std::string_view text);

// Script variables: name -> text. Names compare exactly when case-sensitive (after the
// interpreter's Reset) and ignoring ASCII case otherwise. Values are never empty: storing ""
// stores "#" (which reads back as empty once resolved).
class ScriptVariables {
 public:
  void Clear();
  void SetCaseSensitive(bool case_sensitive);
  bool case_sensitive() const { return case_sensitive_; }

  // nullptr when no variable of that name exists.
  const std::string* Find(std::string_view name) const;
  // Stores a value; an empty name stores nothing (an empty field can never name a variable).
  void Set(std::string_view name, std::string_view value);
  // True when it existed.
  bool Remove(std::string_view name);
  size_t size() const { return values_.size(); }

 private:
  struct Entry {
    std::string name;  // as first stored, so a later switch of case rules keeps it
    std::string value;
  };
  std::string Key(std::string_view name) const;
  bool case_sensitive_ = false;
  std::unordered_map<std::string, Entry> values_;
};

// Documents embedded in a script (between BEGINDOC and ENDDOC), numbered from 0.
class ScriptDocuments {
 public:
  // Appends an empty document and returns its number.
  int Open();
  // Appends a raw line to document `index`; ignored when it does not exist.
  void AddLine(int index, std::string line);
  bool Exists(int64_t index) const {
    return index >= 0 && index < static_cast<int64_t>(docs_.size());
  }
  int count() const { return static_cast<int>(docs_.size()); }
  // The lines joined with CR LF, without a final line break.
  std::string Text(int index) const;
  void Clear() { docs_.clear(); }

 private:
  std::vector<LineList> docs_;
};

// Resolves a field's text: a variable of exactly that name gives its value (enclosing double
// quotes removed; DOC[n] replaced by document n; then OBJ[n] replaced by n); then one leading
// '#' is removed and then enclosing single quotes. A DOC[n] or OBJ[n] that names nothing
// valid is used as it stands, '#' and quotes included.
std::string ResolveValue(std::string_view text, const ScriptVariables& variables,
                         const ScriptDocuments& documents);

}  // namespace kol

#endif  // KOLENGINE_SCRIPT_SYNTAX_H_
