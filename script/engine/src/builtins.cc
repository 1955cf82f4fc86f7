/*
 * Carries out the interpreter's built-in script functions: Run dispatches on the call's function
 * id and writes the answer into call_'s ResultText and ResultCode, reading parameters through
 * params_ and the variables, documents and context through in_. INCLUDE reads another script and
 * runs it nested through the interpreter, bounded by a depth limit and by a per-run count of
 * included runs. PRINTF, IF-THEN, SETKEYS and SETJAVA rely on the syntax helpers, the process-wide
 * key object and the Java runtime selection.
 */
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "engine_internal.h"
#include "kolengine/java_settings.h"
#include "kolengine/phrase_keys.h"
#include "platform/paths.h"

namespace kol {
namespace {

// INCLUDE reads its file under one process-wide lock.
std::mutex g_include_read_lock;

// INCLUDE files may include others; a file that includes itself would otherwise recurse until
// the stack is gone.
constexpr int kMaxIncludeDepth = 16;

// Reads an included script. Only regular files: a device or a pipe named by a script would
// block the run or never end.
bool ReadScriptFile(const std::string& path, LineList* lines, std::string* error) {
  std::error_code ec;
  // A path that does not exist is not refused here, so LoadLinesFile reports the system's reason
  // for it.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    *error = "Cannot open file \"" + path + "\". Not a regular file";
    return false;
  }
  return LoadLinesFile(path, lines, error);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle) {
  return UpperAscii(haystack).find(UpperAscii(needle)) != std::string::npos;
}

// pos moves past the inserted text, so a `to` that holds `from` (as CR LF plus a tag does) is not
// replaced again.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace

void BuiltinFunctions::Run() {
  const int id = call_.FunctionId;
  switch (id) {
    case kSet: {
      // The stored and reported value is "#" for an empty parameter, while IsSecretSet sees the
      // raw parameter; a secret shows only as kMaskedPhrase.
      const std::string value = params_.S(0).empty() ? std::string("#") : params_.S(0);
      in_.variables().Set(call_.VarName, value);
      const bool secret = in_.IsSecretSet(call_.VarName, params_.S(0));
      call_.ResultText = "OK Script parameter " + call_.VarName + " set to " +
                         Quoted(secret ? std::string(kMaskedPhrase) : value);
      call_.ResultCode = 0;
      return;
    }
    case kInclude:
      Include();
      return;
    case kUnset:
      in_.variables().Remove(params_.S(0));
      call_.ResultText = "OK Script variable " + params_.S(0) + " cleared.";
      call_.ResultCode = 0;
      return;
    case kPrintf:
      Printf();
      return;
    case kStartReport:
      call_.ResultText = "STARTREPORT";
      call_.ResultCode = 0;
      return;
    case kRepeatReport:
      call_.ResultText = "REPEATREPORT";
      call_.ResultCode = 0;
      return;
    case kBeginDoc:
      // DocIndex keeps the open document's number until ENDDOC, which reports the same "DOC[n]"
      // and then resets it to -1; the second BEGINDOC of a run answers "DOC[1]".
      in_.DocIndex = in_.documents().Open();
      call_.ResultText = "DOC[" + std::to_string(in_.DocIndex) + "]";
      call_.ResultCode = 0;
      return;
    case kEndDoc:
      call_.ResultText = "DOC[" + std::to_string(in_.DocIndex) + "]";
      call_.ResultCode = 0;
      in_.DocIndex = -1;
      return;
    case kCreateCustomObject:
    case kSetCustomObjectElement:
    case kCustomTransmit:
    case kGetCustomObjectElement:
      return;  // text and code stay those of the previous line
    case kAddCustomObjectElement:
    case kAnyEncrypt:
    case kAnySign:
    case kPkiEncrypt:
    case kPkiSign:
    case kDestroyCustomObject:
    case kRepeat:
    case kUntil:
      // The name comes from the context's function table, so the text names the function as the
      // script spelled its entry there.
      call_.ResultText = "ERROR 9999: Function \"" + std::string(in_.context().functions.Name(id)) +
                         "\" Not implemented.";
      call_.ResultCode = kEngineFailure;
      return;
    case kIfThen:
      IfThen();
      return;
    case kSetKeys:
      SetKeys();
      return;
    case kSetJava:
      SetJava();
      return;
    default:
      return;
  }
}

void BuiltinFunctions::Include() {
  const std::string& name = params_.S(0);
  const std::string path = vor::platform::ToNativeSeparators(name);
  LineList lines;
  std::string error;
  bool read;
  {
    std::lock_guard<std::mutex> hold(g_include_read_lock);
    read = ReadScriptFile(path, &lines, &error);
  }
  // A name that cannot be read as given is tried again under the program folder; the error
  // reported is the one from this second attempt.
  if (!read) {
    read = ReadScriptFile(in_.context().program_folder + path, &lines, &error);
  }
  if (!read) {
    call_.ResultCode = kEngineFailure;
    call_.ResultText = "ERROR 0 " + error;
    return;
  }
  // The limits are checked only after a successful read, so an unreadable file is reported as such
  // even when nesting is too deep.
  const int depth = in_.include_depth_;
  if (depth >= kMaxIncludeDepth) {
    call_.ResultCode = kEngineFailure;
    call_.ResultText = "ERROR 0 INCLUDE of " + name + " nested deeper than " +
                       std::to_string(kMaxIncludeDepth) + " files.";
    return;
  }
  if (in_.included_runs_ >= kMaxIncludedRuns) {
    call_.ResultCode = kEngineFailure;
    call_.ResultText = "ERROR 0 INCLUDE of " + name +
                       " refused: " + std::to_string(kMaxIncludedRuns) +
                       " included runs already made in this run.";
    return;
  }
  ++in_.included_runs_;
  // After the nested run the depth is restored and DocIndex and SkipNext are reset, so a document
  // or skip left open by the included script does not carry over into the including one.
  const bool completed = in_.RunLines(lines, depth + 1);
  in_.include_depth_ = depth;
  in_.DocIndex = -1;
  in_.SkipNext = false;
  const std::string tag = "[" + name + "]";
  // Each line of the included file gets the tag: name "a.klf" with lines X and Y gives "[a.klf]X",
  // CR LF, "[a.klf]Y", CR LF, "[a.klf]Completed.".
  const std::string text = ReplaceAll(ListText(lines), kCrLf, std::string(kCrLf) + tag);
  call_.ResultText = tag + text + (completed ? "Completed." : "Terminated.");
  call_.ResultCode = completed ? 0 : kEngineFailure;
}

void BuiltinFunctions::Printf() {
  std::string format = params_.S(0);
  // Pads the format with "%s" until it holds at least nine '%', so every value has a place; "Total
  // %s" gets eight more.
  const size_t percents = static_cast<size_t>(std::count(format.begin(), format.end(), '%'));
  for (size_t i = percents; i < 9; ++i) format += "%s";
  std::vector<std::string> values(9);
  const std::string& list = params_.S(1);
  size_t start = 0;
  // The list is split on commas into at most nine items, each resolved like a field; items after
  // the ninth are ignored and missing ones stay empty.
  for (size_t i = 0; i < 9; ++i) {
    const size_t comma = list.find(',', start);
    const std::string_view item = std::string_view(list).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    values[i] = ResolveValue(item, in_.variables(), in_.documents());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string formatted;
  if (FormatWithTexts(format, values, &formatted)) {
    call_.ResultText = std::move(formatted);
  } else {
    call_.ResultCode = kEngineFailure;
    call_.ResultText = "ERROR 9999: Unsupported Format string \"" + format + "\"";
  }
}

void BuiltinFunctions::IfThen() {
  const std::string& left = params_.S(0);
  const std::string& op = params_.S(1);
  const std::string& right = params_.S(2);
  const std::string l = Quoted(left);
  const std::string r = Quoted(right);
  // An operator matching no branch keeps code 3; "not in" only counts when the if_then_not_in
  // switch is on.
  call_.ResultText = "Unknown comparitor " + op;
  call_.ResultCode = 3;
  auto answer = [&](bool truth, const std::string& true_text, const std::string& false_text) {
    call_.ResultCode = truth ? 0 : 1;
    call_.ResultText = truth ? true_text : false_text;
  };
  if (op == "=") {
    // = and <> compare ignoring ASCII case; in and not in test whether the right text contains the
    // left one.
    answer(EqualsIgnoreCase(left, right), l + " = " + r, l + " <> " + r);
  } else if (op == "<>") {
    answer(!EqualsIgnoreCase(left, right), l + " <> " + r, l + " = " + r);
  } else if (EqualsIgnoreCase(op, "in")) {
    answer(ContainsIgnoreCase(right, left), l + " in " + r, l + " not in " + r);
  } else if (EqualsIgnoreCase(op, "not in") && in_.context().switches.if_then_not_in) {
    answer(!ContainsIgnoreCase(right, left), l + " not in " + r, l + " in " + r);
  } else if (op == ">" || op == "<" || op == ">=" || op == "<=") {
    const std::optional<int32_t> a = ParseScriptInteger(left);
    const std::optional<int32_t> b = ParseScriptInteger(right);
    // Both sides must be script integers ("$1F" reads as 31); otherwise code 2 for > and <, code 1
    // for >= and <=.
    if (!a.has_value() || !b.has_value()) {
      call_.ResultText = "Not integer comparison";
      call_.ResultCode = (op == ">" || op == "<") ? 2 : 1;
      return;
    }
    const int32_t x = a.value_or(0);
    const int32_t y = b.value_or(0);
    // "10" > "9" compares 10 with 9 as numbers, giving code 0 and the text "10" > "9" with both
    // quoted.
    if (op == ">") answer(x > y, l + " > " + r, l + " <= " + r);
    if (op == "<") answer(x < y, l + " < " + r, l + " >= " + r);
    if (op == ">=") answer(x >= y, l + " >= " + r, l + " < " + r);
    if (op == "<=") answer(x <= y, l + " <= " + r, l + " > " + r);
  }
}

void BuiltinFunctions::SetKeys() {
  // Create makes the key object on the first SETKEYS and returns the existing one afterwards.
  try {
    // An empty key text empties the key set as well, so later decryptions answer -ERR.
    TPhraseEncPresharedKeys::Create().SetKeys(params_.S(0));
    call_.ResultText = "Key codes updated.";
    call_.ResultCode = 0;
  } catch (const KeyError&) {
    call_.ResultText = "ERROR 9999: Key set is empty";
    call_.ResultCode = kEngineFailure;
  }
}

void BuiltinFunctions::SetJava() {
  const std::string& version = params_.S(0);
  // The exact version comes first; failing that, the newest of 1.5 down to 1.4 with
  // kJavaVersionFallback; failing both, kJavaVersionMissing with the message of the last step
  // tried.
  if (SelectJavaRuntime(version)) {
    call_.ResultText = "OK: Changed Java version to " + version;
    call_.ResultCode = 0;
  } else if (SelectNewestJavaRuntime(5)) {
    call_.ResultText = "Java version specified not found. " + JavaSelectionMessage();
    call_.ResultCode = kJavaVersionFallback;
  } else {
    call_.ResultText = JavaSelectionMessage();
    call_.ResultCode = kJavaVersionMissing;
  }
}

}  // namespace kol
