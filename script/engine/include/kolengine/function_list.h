// Function definitions: the built-in functions compiled into the engine and the claims
// functions of the function list file kavonline_function_calls.txt (one definition per line,
// the claims function's number is its zero-based line number), and the error-code list
// ecodes.txt (code=text lines).
//
// A definition is "name(paramName:kind;...):resultType". Both lists are immutable once loaded
// and may be read by several threads.
#ifndef KOLENGINE_FUNCTION_LIST_H_
#define KOLENGINE_FUNCTION_LIST_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kolengine/text_lines.h"

namespace kol {

inline constexpr std::string_view kFunctionListFileName = "kavonline_function_calls.txt";
inline constexpr std::string_view kErrorCodeListFileName = "ecodes.txt";

// Parameter kinds of a definition.
enum ParamKind : int {
  kKindInvalid = -1,    // no ':' or a non-numeric type: accepts anything, never passed
  kKindString = 1,      // text, characters <= 250, built-ins only
  kKindLongInt = 2,     // signed 32-bit integer
  kKindInteger = 3,     // as kKindLongInt
  kKindPChar = 4,       // text in a writable buffer
  kKindStringList = 5,  // number of an existing document
};

// "String", "LongInt", "Integer", "PChar", "StringList"; "" for other kinds.
std::string_view KindName(int kind);

// Numbers of the built-in functions.
enum BuiltinId : int {
  kSet = 1000,
  kInclude = 1001,
  kUnset = 1002,
  kPrintf = 1003,
  kStartReport = 1004,
  kRepeatReport = 1005,
  kBeginDoc = 1006,
  kEndDoc = 1007,
  kCreateCustomObject = 1008,
  kSetCustomObjectElement = 1009,
  kAddCustomObjectElement = 1010,
  kAnyEncrypt = 1011,
  kAnySign = 1012,
  kPkiEncrypt = 1013,
  kPkiSign = 1014,
  kCustomTransmit = 1015,
  kDestroyCustomObject = 1016,
  kIfThen = 1017,
  kRepeat = 1018,
  kUntil = 1019,
  kGetCustomObjectElement = 1020,
  kSetKeys = 1021,
  kSetJava = 1022,
};
inline constexpr int kFirstBuiltin = 1000;

// One parsed definition line.
struct FunctionDefinition {
  std::string line;  // the definition as written
  std::string name;  // text before the first '(' ("" when there is none)
  bool has_parameters_part = false;
  std::vector<int> kinds;  // one kind per parameter
};

FunctionDefinition ParseDefinition(std::string_view line);

class FunctionList {
 public:
  // An empty claims list with all 23 built-ins (with_setjava) or the first 22 (the script
  // window, which has no SETJAVA).
  explicit FunctionList(bool with_setjava = true);

  // Reads the function list file; on failure returns false with the reason in `error` and the
  // claims list stays empty.
  bool Load(const std::string& path, std::string* error = nullptr);
  void SetClaimsLines(const LineList& lines);

  // Function number for a script's name: built-ins first (any letter case), then the claims
  // functions (exact case); -1 when none. A name matches a definition only when the
  // definition begins with the name followed by '('.
  int Lookup(std::string_view name) const;
  // Parameter count of a function number; -1 when it names no definition.
  int ParamCount(int id) const;
  // Kind of a one-based parameter position; -1 when out of range or not numeric.
  int ParamKind(int id, int position) const;
  // The definition of a function number, nullptr when none.
  const FunctionDefinition* Definition(int id) const;
  // Name as written in the definition ("" when none).
  std::string_view Name(int id) const;

  int claims_count() const { return static_cast<int>(claims_.size()); }
  int builtin_count() const { return static_cast<int>(builtins_.size()); }

 private:
  std::vector<FunctionDefinition> builtins_;
  std::vector<FunctionDefinition> claims_;
  std::unordered_map<std::string, int> builtin_index_;  // upper-case name -> id
  std::unordered_map<std::string, int> claims_index_;   // exact name -> first line
};

// The error-code list: local texts for result codes.
class ErrorCodeList {
 public:
  // On failure the list is emptied and false returned.
  bool Load(const std::string& path);
  void SetLines(const LineList& lines);
  // Text of the first "code=text" line whose code equals `code` exactly; "" when none.
  std::string Lookup(std::string_view code) const;
  bool empty() const { return texts_.empty(); }

 private:
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace kol

#endif  // KOLENGINE_FUNCTION_LIST_H_
