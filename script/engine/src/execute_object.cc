/*
 * Runs a script line by line and replaces the script with a response built from the run. RunLines
 * first runs an integrity check. Each line is then split, its function looked up in the function
 * list, the parameter count and each value's kind checked, and variables resolved. CallFunction
 * sends numbers from kFirstBuiltin up to BuiltinFunctions and lower ones to ClaimsCaller. Each
 * result code is checked against the line's expected codes, the result is stored in a variable or
 * appended to the output, and STARTREPORT/REPEATREPORT move the index to form report loops. Values
 * of pass-phrase parameters and of variables that carry them are masked in error texts.
 */
#include "kolengine/execute_object.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <thread>

#include "engine_internal.h"
#include "kolengine/phrase_keys.h"
#include "kolengine/program_log.h"
#include "lodgeline/lodgeline.h"
#include "platform/paths.h"

namespace kol {
namespace {

// Returned by reference for fields a line lacks, so it must outlive every such reference; a static
// string does.
const std::string kEmpty;

// Text kinds reject any byte above kHighestTextChar. Integer kinds accept an empty value or one
// that ParseScriptInteger reads. A string-list value must be a number naming an existing document.
// Any other kind passes unchecked.
bool ValueFitsKind(const std::string& value, int kind, const ScriptDocuments& documents) {
  switch (kind) {
    case kKindString:
    case kKindPChar:
      return std::none_of(value.begin(), value.end(),
                          [](char c) { return static_cast<unsigned char>(c) > kHighestTextChar; });
    case kKindLongInt:
    case kKindInteger:
      return value.empty() || ParseScriptInteger(value).has_value();
    case kKindStringList: {
      const std::optional<int32_t> number = ParseScriptInteger(value);
      return number && documents.Exists(*number);
    }
    default:
      return true;
  }
}

// Claims calls that set ReportStatus (report steps, and clearing or resetting the report).
bool IsReportStep(int function_id) {
  // These calls are counted in report_steps_, so REPEATREPORT can tell whether a loop pass made
  // any report call.
  switch (function_id) {
    case 47:
    case 48:
    case 49:
    case 50:
    case 67:
    case 72:
    case 74:
      return true;
    default:
      return false;
  }
}

// Pads to two digits, e.g. 7 gives "07"; a value with two or more digits is left as it is.
std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace

// Fields not set here keep the values EngineSwitches' default construction gives them, e.g.
// line_limit and pause_per_line.
EngineSwitches EngineSwitches::Window() {
  EngineSwitches s;
  s.call_load_lodgeline = true;
  s.call_destroy_session = true;
  s.retry_claims_calls = false;
  s.lenient_send_content = false;
  s.if_then_not_in = false;
  s.console_echo = false;
  return s;
}

// On failure the loader's error text is logged and false is returned; nothing is thrown.
bool LoadFunctionList(const std::string& program_folder, FunctionList& functions, ProgramLog& log) {
  std::string error;
  if (functions.Load(vor::platform::JoinPath(program_folder, kFunctionListFileName), &error)) {
    return true;
  }
  log.Log("ERROR: Function list did not load - " + error);
  return false;
}

// Run state of one Execute (an INCLUDE runs with its own).
struct TKOLExecuteObject::Run {
  // One open STARTREPORT. REPEATREPORT pops it when it jumps back, and the STARTREPORT line pushes
  // a fresh entry when it runs again.
  struct LoopStart {
    size_t index;           // the STARTREPORT line
    uint64_t report_steps;  // report calls made before this pass
  };
  std::string script_output;
  std::string printed_output;
  std::vector<LoopStart> loop_stack;
  bool succeeded = false;
  // Set at the first SET line, so the whole script is scanned for secret variables at most once
  // per run.
  bool secrets_collected = false;
};

TKOLExecuteObject::TKOLExecuteObject(const ScriptContext& context) : context_(context) {}

// Uses the context's log when one is given, otherwise the global program log.
void TKOLExecuteObject::Log(std::string_view message) const {
  ProgramLog* log = context_.log ? context_.log : &ProgramLog::Global();
  log->Log(message);
}

// The local time is read once, so TODAY (day, month, four-digit year, no separators), HHMM and
// HHMMSS all come from the same moment.
void TKOLExecuteObject::Reset() {
  variables_.Clear();
  variables_.SetCaseSensitive(true);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string day =
      TwoDigits(local.tm_mday) + TwoDigits(local.tm_mon + 1) + std::to_string(local.tm_year + 1900);
  const std::string hhmm = TwoDigits(local.tm_hour) + TwoDigits(local.tm_min);
  variables_.Set("TODAY", day);
  variables_.Set("HHMM", hhmm);
  variables_.Set("HHMMSS", hhmm + TwoDigits(local.tm_sec));
  documents_.Clear();
  // -1 means no document is being collected.
  DocIndex = -1;
}

bool TKOLExecuteObject::Execute(LineList& lines) {
  try {
    return RunLines(lines, 0);
  } catch (const std::exception& e) {
    // Only an allocation failure can get here; answer it as a failed run.
    lines = {"ERROR", "DEBUG----PRINTED OUTPUT----", "", "DEBUG----SCRIPT  OUTPUT----",
             std::string("ERROR Internal error - ") + e.what()};
    return false;
  }
}

// include_depth counts nested INCLUDE runs; only the outermost run (depth 0) resets
// included_runs_.
bool TKOLExecuteObject::RunLines(LineList& lines, int include_depth) {
  include_depth_ = include_depth;
  if (include_depth == 0) included_runs_ = 0;
  const ScriptSyntax& syntax = context_.syntax;
  const EngineSwitches& switches = context_.switches;
  const FunctionList& functions = context_.functions;
  const bool logging = (context_.log ? context_.log : &ProgramLog::Global())->enabled();
  Run run;
  std::string& out = run.script_output;

  // Only appends the message; each caller then sets stopped and breaks out of the loop.
  auto stop = [&](std::string message) { out += message; };
  size_t shown = 0;
  // Sends only the output added since the last call, e.g. with 40 bytes shown and out at 55 bytes,
  // the hook gets the last 15.
  auto show_progress = [&] {
    if (context_.output_progress && out.size() > shown) {
      context_.output_progress(std::string_view(out).substr(shown));
      shown = out.size();
    }
  };

  if (lines.empty()) {
    out = "KOLScript was empty";
  } else {
    // Lines run only when the integrity check answers exactly "OK"; any other answer is written to
    // the output and the run fails.
    const std::string answer = ScriptIntegrityCheck::Check(lines);
    out += "Script Secuirty " + answer + std::string(kCrLf);
    if (answer == "OK") {
      DocIndex = -1;
      SkipNext = false;
      size_t index = 0;
      int64_t looked_at = 0;
      TKOLFunction call;
      bool stopped = false;
      while (index < lines.size()) {
        show_progress();
        // Every line looked at counts, comment and document lines included; with a limit of 1000
        // the run stops on the 1001st.
        if (switches.line_limit > 0 && ++looked_at > switches.line_limit) {
          stop("ERROR Line limit of " + std::to_string(switches.line_limit) + " reached." +
               std::string(kCrLf));
          stopped = true;
          break;
        }
        if (context_.interrupt) {
          std::string reason;
          if (context_.interrupt(&reason)) {
            stop("ERROR Line " + std::to_string(index + 1) + ". Run stopped: " + reason +
                 std::string(kCrLf));
            stopped = true;
            break;
          }
        }
        if (switches.pause_per_line) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // SkipNext, set after an IFTHEN with a nonzero result, drops the one line that follows it.
        if (SkipNext) {
          SkipNext = false;
          // The skipped line may be the last one: the run then ends after it.
          ++index;
          if (index >= lines.size()) break;
        }
        const std::string& raw = lines[index];
        // While a document is open, every line except one that begins with ENDDOC is stored as
        // document text without being parsed.
        if (DocIndex != -1 && raw.compare(0, 6, "ENDDOC") != 0) {
          documents_.AddLine(DocIndex, raw);
          ++index;
          continue;
        }
        std::vector<std::string> fields = SplitScriptLine(raw, syntax);
        if (fields.empty()) {
          ++index;
          continue;
        }
        const std::string_view first = TrimBlanks(fields[0]);
        // Lines whose first field is blank or starts with '#' are skipped.
        if (first.empty() || first.front() == '#') {
          ++index;
          continue;
        }
        auto field = [&fields](size_t i) -> const std::string& {
          return i < fields.size() ? fields[i] : kEmpty;
        };
        const std::string& name = fields[0];
        const std::string line_no = std::to_string(index + 1);
        if (logging) Log("Function was " + name);
        const int id = functions.Lookup(name);
        if (logging) Log("Function id was " + std::to_string(id));
        if (id == -1) {
          stop("ERROR Line " + line_no + ". Function \"" + name + "\" is not recognised." +
               std::string(kCrLf));
          stopped = true;
          break;
        }
        const int defined = functions.ParamCount(id);
        if (logging) Log("Paramcount for " + name + " is " + std::to_string(defined));
        // Fields 0 to 3 are the name, the expected codes, the variable name and the size, and
        // parameters start at field 4; e.g. 7 fields give 3 parameters.
        int supplied = std::max(0, static_cast<int>(fields.size()) - 4);
        if (supplied > defined) {
          // Extra fields are accepted only when all of them are empty, such as trailing
          // separators; they are then cut off so the count matches.
          const bool surplus_empty = std::all_of(fields.begin() + 4 + defined, fields.end(),
                                                 [](const std::string& f) { return f.empty(); });
          if (!surplus_empty) {
            stop("ERROR Line " + line_no + ". Function \"" + name +
                 "\" Too many parameters supplied.  Required " + std::to_string(defined) +
                 ", supplied " + std::to_string(supplied));
            stopped = true;
            break;
          }
          fields.resize(static_cast<size_t>(4 + defined));
          supplied = defined;
        }
        // This also catches too few parameters.
        if (supplied != defined) {
          stop("ERROR Line " + line_no + ". Function \"" + name +
               "\" Wrong Parameter count. Parameters required " + std::to_string(defined) +
               ", supplied " + std::to_string(supplied));
          stopped = true;
          break;
        }

        call.FunctionId = id;
        call.ParamCount = defined;
        call.Name = name;
        call.Params.clear();
        call.VarName.assign(TrimBlanks(field(2)));
        // Secret names are collected before the first SET is checked, so its value can be masked
        // in that line's own error message.
        if (id == kSet && !run.secrets_collected) {
          CollectSecretVariables(lines);
          run.secrets_collected = true;
        }
        int kind4_ordinal = 0;
        bool bad_value = false;
        // kind4_ordinal counts kind-4 parameters, so IsSecretParameter can find pass-phrase
        // buffers by their place among them.
        for (int j = 1; j <= defined; ++j) {
          TKOLParameter param;
          param.Value = ResolveValue(fields[static_cast<size_t>(j + 3)], variables_, documents_);
          param.DataType = functions.ParamKind(id, j);
          if (param.DataType == kKindPChar) ++kind4_ordinal;
          if (!ValueFitsKind(param.Value, param.DataType, documents_)) {
            if (logging)
              Log("Line " + line_no + " Wrong Datatype - parameter " + std::to_string(j));
            const bool secret = IsSecretParameter(id, kind4_ordinal, j) ||
                                (id == kSet && IsSecretSet(call.VarName, param.Value));
            stop("ERROR Line " + line_no + ". Function \"" + name + "\", Parameter " +
                 std::to_string(j) + " value \"" +
                 (secret ? std::string(kMaskedPhrase) : param.Value) +
                 "\" Wrong Data type:  should be " + std::string(KindName(param.DataType)) +
                 std::string(kCrLf));
            bad_value = true;
            break;
          }
          if (logging) Log("Query valid. Creating Parameter - " + std::to_string(j));
          call.Params.push_back(std::move(param));
          if (logging) Log("Got Parameter Value");
        }
        if (bad_value) {
          stopped = true;
          break;
        }

        const std::string expected(TrimBlanks(field(1)));
        const std::optional<int32_t> size =
            ParseScriptInteger(ResolveValue(TrimBlanks(field(3)), variables_, documents_));
        // A size field that is missing or not a number gives kDefaultBufferSize.
        call.BufferSize = size ? *size : kDefaultBufferSize;

        // Function 1 is never called. Functions 0 and 5 are called only when switched on. A
        // skipped call counts as success with code 0 and is not a report step.
        if (id == 0 && !switches.call_load_lodgeline) {
          call.ResultText = "Load Ignored";
          call.ResultCode = 0;
        } else if (id == 1) {
          call.ResultText = "Unload ignored.";
          call.ResultCode = 0;
        } else if (id == 5 && !switches.call_destroy_session) {
          call.ResultText = "Destroy Ignored";
          call.ResultCode = 0;
        } else {
          CallFunction(call);
          if (IsReportStep(id)) ++report_steps_;
        }
        // IFTHEN's own result decides the skip: any nonzero code drops the next line.
        if (id == kIfThen) SkipNext = call.ResultCode != 0;

        const std::string code_text = std::to_string(call.ResultCode);
        // The expected field is a ';'-separated list, and wrapping both sides in ';' makes each
        // entry match whole. E.g. expected "0;17" with code 7 looks for ";7;" in ";0;17;", finds
        // nothing, and the run stops.
        if (!expected.empty() &&
            (";" + expected + ";").find(";" + code_text + ";") == std::string::npos) {
          std::string message = "RUNTIME ERROR Line " + line_no + ". Function \"" + name;
          int ordinal = 0;
          // A SET whose first parameter goes to a secret variable masks every parameter shown.
          const bool secret_set =
              id == kSet && !call.Params.empty() && IsSecretSet(call.VarName, call.Params[0].Value);
          for (size_t j = 0; j < call.Params.size(); ++j) {
            if (call.Params[j].DataType == kKindPChar) ++ordinal;
            const bool secret =
                secret_set || IsSecretParameter(id, ordinal, static_cast<int>(j) + 1);
            message += ' ';
            message += secret ? std::string(kMaskedPhrase) : call.Params[j].Value;
          }
          message += "\" Expected result \"" + expected + "\" Actual result \"" + code_text + "\"" +
                     std::string(kCrLf) + call.ResultText + std::string(kCrLf);
          stop(std::move(message));
          stopped = true;
          break;
        }
        if (!call.VarName.empty() && id != kSet) {
          // An empty result text is stored as "#".
          const std::string text = call.ResultText.empty() ? std::string("#") : call.ResultText;
          variables_.Set(call.VarName, text);
          out +=
              "Script Variable " + call.VarName + " set to \"" + text + "\"" + std::string(kCrLf);
        } else {
          out += call.ResultText;
          out += kCrLf;
        }

        if (id == kPrintf) {
          run.printed_output += call.ResultText;
          run.printed_output += kCrLf;
        }
        if (id == kStartReport) {
          run.loop_stack.push_back({index, report_steps_});
          ++index;
        } else if (id == kRepeatReport) {
          // REPEATREPORT jumps back only when a loop is open and the last report step returned 0;
          // otherwise it is reported as ignored and the run goes on.
          if (!run.loop_stack.empty() && ReportStatus == 0) {
            const Run::LoopStart loop = run.loop_stack.back();
            if (loop.report_steps == report_steps_) {
              // Nothing in this pass can change ReportStatus: the loop would never end.
              stop("ERROR Line " + line_no +
                   ". Function \"REPEATREPORT\": the report loop of line " +
                   std::to_string(loop.index + 1) +
                   " made no report step in its last pass; the run is ended." + std::string(kCrLf));
              stopped = true;
              break;
            }
            index = loop.index;
            run.loop_stack.pop_back();
          } else {
            out += "RepeatReport ignored.";
            ++index;
          }
        } else {
          ++index;
        }
      }
      if (!stopped) {
        out += "Script Completed.";
        out += kCrLf;
        run.succeeded = true;
        Log("Finished Script OK");
      }
    }
  }

  show_progress();

  // The response replaces the script.
  lines.clear();
  // A failed run always uses the full layout; a successful one uses it only when DEBUG resolves to
  // a text starting with 'T' or 't'.
  const std::string debug = ResolveValue("DEBUG", variables_, documents_);
  const bool full_layout =
      !run.succeeded || (!debug.empty() && (debug[0] == 'T' || debug[0] == 't'));
  if (!full_layout) {
    lines.push_back("OK");
    lines.push_back(run.printed_output);
    if (logging) Log("Output was:" + std::string(kCrLf) + run.printed_output);
  } else {
    lines.push_back(run.succeeded ? "OK" : "ERROR");
    lines.push_back("DEBUG----PRINTED OUTPUT----");
    lines.push_back(run.printed_output);
    // The console echo happens only in the full layout.
    if (switches.console_echo) {
      std::fwrite(run.printed_output.data(), 1, run.printed_output.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    lines.push_back("DEBUG----SCRIPT  OUTPUT----");
    lines.push_back(std::move(out));
  }
  return run.succeeded;
}

// Scans the whole script, skipping document bodies, and records the raw field text given to each
// pass-phrase parameter, such as a variable name. A later SET of that name is then masked.
void TKOLExecuteObject::CollectSecretVariables(const LineList& lines) {
  const FunctionList& functions = context_.functions;
  bool in_document = false;
  for (const std::string& raw : lines) {
    if (in_document) {
      if (raw.compare(0, 6, "ENDDOC") != 0) continue;
      in_document = false;
    }
    const std::vector<std::string> fields = SplitScriptLine(raw, context_.syntax);
    if (fields.empty()) continue;
    const int id = functions.Lookup(fields[0]);
    if (id == kBeginDoc) in_document = true;
    if (id < 0) continue;
    const int defined = functions.ParamCount(id);
    int ordinal = 0;
    // The loop also stops at the last field the line has, so a short line records only what it
    // holds.
    for (int j = 1; j <= defined && static_cast<size_t>(j + 3) < fields.size(); ++j) {
      if (functions.ParamKind(id, j) == kKindPChar) ++ordinal;
      if (IsSecretParameter(id, ordinal, j))
        secret_variables_.insert(fields[static_cast<size_t>(j + 3)]);
    }
  }
}

// A value is secret when the variable is PHRASEKEYS or was collected, or when the value itself
// starts with the encrypted-phrase marker.
bool TKOLExecuteObject::IsSecretSet(const std::string& variable, const std::string& value) const {
  if (variable == "PHRASEKEYS" || secret_variables_.count(variable) > 0) return true;
  return value.compare(0, kEncryptedPhraseMarker.size(), kEncryptedPhraseMarker) == 0;
}

void TKOLExecuteObject::CallFunction(TKOLFunction& call) {
  try {
    // A new ParameterLists is built for each call and destroyed when the call ends, taking its
    // buffers with it.
    ParameterLists params(call);
    if (call.FunctionId >= kFirstBuiltin) {
      BuiltinFunctions(*this, call, params).Run();
    } else {
      ClaimsCaller(*this, call, params).Run();
    }
  } catch (const std::bad_alloc&) {
    // Any std::bad_alloc from building the parameters or from the call becomes kEngineFailure with
    // a fixed text, and the run goes on to the expected-result test.
    call.ResultCode = kEngineFailure;
    call.ResultText = "ERROR 0 Out of memory";
  }
}

// Stores the code, and 0 means success. Otherwise the library's error text is tried first, e.g.
// code 17 with text "x" gives "ERROR 17:x"; then the local error list is tried.
bool TKOLExecuteObject::CheckResult(TKOLFunction& call, int32_t code) {
  call.ResultCode = code;
  if (code == 0) return true;
  const std::string code_text = std::to_string(code);
  call.ResultText = "ERROR";
  // Api gets the current session id before GetErrorText is called.
  Api.SessionId = SessionId;
  try {
    Api.GetErrorText(code_text, call.ResultText);
  } catch (...) {
    call.ResultText = "ERROR";
    return false;
  }
  if (!call.ResultText.empty()) {
    call.ResultText = "ERROR " + code_text + ":" + call.ResultText;
    return false;
  }
  const std::string local = context_.error_codes.Lookup(code_text);
  // When neither source has text, only the fixed no-description text is set, without the code.
  call.ResultText = local.empty() ? std::string("no error description avilable.")
                                  : "ERROR " + code_text + ": <LOCAL ERROR LIST> " + local;
  return false;
}

void CloseScriptSession(const TKOLExecuteObject& interpreter, ProgramLog& log) {
  const int32_t session = interpreter.SessionId;
  // -1 means the script made no session, so nothing is closed.
  if (session == -1) return;
  if (resetSession(session) == 0) log.Log("OK Session Reset.");
  // The session is reset and then destroyed. If destroying fails, the whole library is unloaded
  // instead, and each outcome is logged.
  if (destroySessionLodgeline(session, 1) != 0) {
    log.Log("ERROR Session failed to unload. Unloading Lodgeline.");
    if (unloadLodgeline() == 0) {
      log.Log("OK Forcibly unloaded Lodgeline.");
    } else {
      log.Log("ERROR Unabled to forcibly unload Lodgeline.");
    }
  } else {
    log.Log("Session Destroyed.");
  }
}

}  // namespace kol
