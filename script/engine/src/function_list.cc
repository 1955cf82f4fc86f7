/*
 * Parses function definitions of the form NAME(param:kind;...) into a name and a list of parameter
 * kinds, both for a fixed built-in table and for lines loaded from a claims function list file.
 * Built-in ids start at kFirstBuiltin and follow table order. Claims ids are the 0-based positions
 * of the loaded lines, so Definition, ParamCount, ParamKind and Name can tell the two sets apart
 * by value alone. Lookup maps a name to either kind of id and checks built-ins first.
 * ErrorCodeList separately maps codes to texts read from CODE=text lines.
 */
#include "kolengine/function_list.h"

#include "kolengine/script_syntax.h"

namespace kol {
namespace {

// Table order fixes the built-in ids. SETJAVA must stay last, because the constructor drops the
// final entry when SETJAVA is disabled. ParseDefinition does not read the kind after the closing
// parenthesis.
constexpr std::string_view kBuiltinDefinitions[] = {
    "SET(Value:1):3",
    "INCLUDE(Filename:1):3",
    "UNSET(ParamName:1):3",
    "PRINTF(formatStr:1;Varlist:1)",
    "STARTREPORT()",
    "REPEATREPORT()",
    "BEGINDOC():3",
    "ENDDOC():3",
    "createCustomObject(Type:1):3",
    "setCustomObjectElement(ObjectID:3;ObjectType:1;Param2:1;Param3:1):3",
    "addCustomObjectElement(ObjectID:3;ElementName:1;Param2:1):3",
    "ANYENCRYPT(ObjectID:3;EncryptCert:1;Oid:1):3",
    "ANYSIGN(ObjectID:3;Storename:1;SignCertSubject:1;Opaque:3):3",
    "PKIENCRYPT(ObjectID:3;Storename:1):3",
    "PKISIGN(ObjectID:3;Storename:1):3",
    "customTransmit(ObjectID:3):3",
    "destroyCustomObject(ObjectID:3):3",
    "IFTHEN(Value1:1;Action:1;Value2:1):3",
    "REPEAT()",
    "UNTIL(Value:3)",
    "getCustomObjectElement(ObjectID:3;ObjectType:1;Param2:1;Param3:1):1",
    "SETKEYS(Values:1):3",
    "SETJAVA(VERSION:1):3",
};

// Reads the trimmed integer after the first colon, so "Value:1" gives 1. An item with no colon, or
// with no integer after it, gives kKindInvalid.
int ItemKind(std::string_view item) {
  const size_t colon = item.find(':');
  if (colon == std::string_view::npos) return kKindInvalid;
  const std::optional<int32_t> kind = ParseScriptInteger(TrimBlanks(item.substr(colon + 1)));
  return kind ? *kind : kKindInvalid;
}

}  // namespace

std::string_view KindName(int kind) {
  switch (kind) {
    case kKindString:
      return "String";
    case kKindLongInt:
      return "LongInt";
    case kKindInteger:
      return "Integer";
    case kKindPChar:
      return "PChar";
    case kKindStringList:
      return "StringList";
    default:
      return "";
  }
}

// "PRINTF(formatStr:1;Varlist:1)" gives name PRINTF and kinds {1, 1}. "STARTREPORT()" gives no
// kinds but sets has_parameters_part. A line with no '(' keeps only line and leaves name empty. If
// ')' is missing, the rest of the line is taken as the parameters. An empty item between two ';'
// adds kKindInvalid.
FunctionDefinition ParseDefinition(std::string_view line) {
  FunctionDefinition def;
  def.line.assign(line);
  const size_t open = line.find('(');
  if (open == std::string_view::npos) return def;
  def.name.assign(line.substr(0, open));
  def.has_parameters_part = true;
  const size_t close = line.find(')', open + 1);
  const std::string_view params = close == std::string_view::npos
                                      ? line.substr(open + 1)
                                      : line.substr(open + 1, close - open - 1);
  if (params.empty()) return def;
  size_t start = 0;
  for (;;) {
    const size_t semi = params.find(';', start);
    def.kinds.push_back(ItemKind(params.substr(
        start, semi == std::string_view::npos ? std::string_view::npos : semi - start)));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return def;
}

FunctionList::FunctionList(bool with_setjava) {
  // Without SETJAVA the count is one less, so that entry gets neither an id nor an index entry.
  const size_t count = std::size(kBuiltinDefinitions) - (with_setjava ? 0 : 1);
  for (size_t i = 0; i < count; ++i) {
    builtins_.push_back(ParseDefinition(kBuiltinDefinitions[i]));
    // Keys are stored in upper case, so built-in names match whatever case the caller uses.
    builtin_index_.emplace(UpperAscii(builtins_.back().name), kFirstBuiltin + static_cast<int>(i));
  }
}

bool FunctionList::Load(const std::string& path, std::string* error) {
  LineList lines;
  // A failed load leaves the claims list empty, so no earlier list survives it.
  if (!LoadLinesFile(path, &lines, error)) {
    SetClaimsLines({});
    return false;
  }
  SetClaimsLines(lines);
  return true;
}

void FunctionList::SetClaimsLines(const LineList& lines) {
  claims_.clear();
  claims_index_.clear();
  claims_.reserve(lines.size());
  for (const std::string& line : lines) {
    claims_.push_back(ParseDefinition(line));
    // Lines without '(' still take an id, which keeps ids equal to line positions, but they are
    // not indexed. For a duplicate name, emplace keeps the first line's id, and claims names match
    // case-sensitively.
    if (claims_.back().has_parameters_part) {
      claims_index_.emplace(claims_.back().name, static_cast<int>(claims_.size()) - 1);
    }
  }
}

int FunctionList::Lookup(std::string_view name) const {
  // A name holding '(' can only match by a prefix comparison against the whole definition.
  if (name.find('(') != std::string_view::npos) {
    // Built-in lines are compared case-insensitively against the start of the line, and claims
    // lines exactly. The first matching line wins.
    const std::string upper = UpperAscii(name) + "(";
    for (size_t i = 0; i < builtins_.size(); ++i) {
      if (UpperAscii(std::string_view(builtins_[i].line).substr(0, upper.size())) == upper) {
        return kFirstBuiltin + static_cast<int>(i);
      }
    }
    const std::string exact = std::string(name) + "(";
    for (size_t i = 0; i < claims_.size(); ++i) {
      if (std::string_view(claims_[i].line).substr(0, exact.size()) == exact) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  if (const auto it = builtin_index_.find(UpperAscii(name)); it != builtin_index_.end()) {
    return it->second;
  }
  if (const auto it = claims_index_.find(std::string(name)); it != claims_index_.end()) {
    return it->second;
  }
  return -1;
}

const FunctionDefinition* FunctionList::Definition(int id) const {
  // Ids at or above kFirstBuiltin are built-ins. Negative ids, and ids past the end of either
  // list, give nullptr.
  if (id >= kFirstBuiltin) {
    const size_t index = static_cast<size_t>(id - kFirstBuiltin);
    return index < builtins_.size() ? &builtins_[index] : nullptr;
  }
  if (id < 0 || static_cast<size_t>(id) >= claims_.size()) return nullptr;
  return &claims_[static_cast<size_t>(id)];
}

int FunctionList::ParamCount(int id) const {
  const FunctionDefinition* def = Definition(id);
  // -1 means an unknown id, which is distinct from 0 for a function without parameters.
  return def ? static_cast<int>(def->kinds.size()) : -1;
}

int FunctionList::ParamKind(int id, int position) const {
  const FunctionDefinition* def = Definition(id);
  if (!def || position < 1 || static_cast<size_t>(position) > def->kinds.size()) {
    return kKindInvalid;
  }
  return def->kinds[static_cast<size_t>(position - 1)];
}

std::string_view FunctionList::Name(int id) const {
  const FunctionDefinition* def = Definition(id);
  return def ? std::string_view(def->name) : std::string_view();
}

bool ErrorCodeList::Load(const std::string& path) {
  LineList lines;
  if (!LoadLinesFile(path, &lines)) {
    texts_.clear();
    return false;
  }
  SetLines(lines);
  return true;
}

void ErrorCodeList::SetLines(const LineList& lines) {
  texts_.clear();
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    // Lines without '=' are skipped. The text is everything after the first '=', so "E7=a=b" maps
    // E7 to "a=b".
    if (eq == std::string::npos) continue;
    texts_.emplace(line.substr(0, eq), line.substr(eq + 1));  // the first line of a code wins
  }
}

std::string ErrorCodeList::Lookup(std::string_view code) const {
  const auto it = texts_.find(std::string(code));
  return it == texts_.end() ? std::string() : it->second;
}

}  // namespace kol
