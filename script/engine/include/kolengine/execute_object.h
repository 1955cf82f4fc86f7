// TKOLExecuteObject: the claim script interpreter shared by the console runner, the script
// service (for key scripts) and the script window.
//
// Typical use by a runner:
//
//   kol::ScriptContext context = ...;         // read once at program start
//   kol::TKOLExecuteObject interpreter(context);
//   interpreter.Reset();
//   bool completed = interpreter.Execute(lines);   // lines now hold the response
//   kol::CloseScriptSession(interpreter, *context.log);   // console runner / window only
//   interpreter.Reset();
//
// Threads: one interpreter is driven by one thread at a time; several interpreters may run in
// parallel threads of one process (they share the key object, the INCLUDE read lock and the
// log, which are locked). The context must outlive every interpreter that uses it.
//
// The claims functions are called directly by their exported names (the program links
// LodgelineC, or a test links a stand-in with the same names). No exception leaves Execute.
#ifndef KOLENGINE_EXECUTE_OBJECT_H_
#define KOLENGINE_EXECUTE_OBJECT_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kolengine/function_list.h"
#include "kolengine/lodgeline_api.h"
#include "kolengine/script_syntax.h"
#include "kolengine/text_lines.h"

namespace kol {

class ProgramLog;

// Result codes and texts of the engine itself.
inline constexpr int32_t kEngineFailure = 9999;  // a failure the engine found itself
inline constexpr int32_t kJavaVersionFallback = 9992;
inline constexpr int32_t kJavaVersionMissing = 9991;
inline constexpr int32_t kEmptyReportElement = 9205;
inline constexpr int32_t kDefaultBufferSize = 1024;
// What a pass phrase is replaced by wherever a line's parameters are echoed.
inline constexpr std::string_view kMaskedPhrase = "********";

// The points where the script window's engine differs from the runners', and test switches.
struct EngineSwitches {
  // loadLodgeline line: call it ("OK Lodgeline loaded.", 1008 -> "OK Lodgeline loaded
  // previously.") instead of answering "Load Ignored".
  bool call_load_lodgeline = false;
  // destroySessionLodgeline line: call it with the session and the line's number ("OK")
  // instead of answering "Destroy Ignored".
  bool call_destroy_session = false;
  // createSessionLodgeline up to 6 attempts, authoriseContent up to 11, with random pauses.
  bool retry_claims_calls = true;
  // sendContent answers 2004 and 4000 or more count as "OK Content Sent." (code kept).
  bool lenient_send_content = true;
  // IFTHEN knows the operator "not in".
  bool if_then_not_in = true;
  // The full response layout also writes the printed output to standard output.
  bool console_echo = false;
  // A 1-millisecond pause before every line. Test-only setting: benchmarks switch it off.
  bool pause_per_line = true;
  // Test-only: stops a run (as failed) after this many lines have been looked at, so that a
  // report loop without a report step cannot run forever under a fuzzer. 0: no limit.
  int64_t line_limit = 0;

  // The console runner's and the service's engine (console_echo set by the console runner).
  static EngineSwitches Runner() { return EngineSwitches{}; }
  // The script window's engine. Its FunctionList is built without SETJAVA.
  static EngineSwitches Window();
};

// What every interpreter of a program shares. Filled at program start, read-only afterwards.
struct ScriptContext {
  std::string program_folder;  // ends in '/': INCLUDE's second place to look
  ScriptSyntax syntax;
  FunctionList functions;
  ErrorCodeList error_codes;  // empty in the console runner
  ProgramLog* log = nullptr;  // nullptr: ProgramLog::Global()
  EngineSwitches switches;
  // Pause between retries of a claims call; empty: sleep. Tests record the pauses instead.
  std::function<void(int milliseconds)> retry_pause;
  // Optional, for a program that shows a run while it goes (the script window): called on the
  // interpreter's thread with the text the script output grew by, after each line and at the
  // end of the run. Must not throw.
  std::function<void(std::string_view text)> output_progress;
  // Optional: asked on the interpreter's thread before every line; true (with the reason)
  // ends the run as failed with "ERROR Line <n>. Run stopped: <reason>". The service uses it
  // for key scripts, which run on its own thread, so that a stop request or its time limit
  // ends them; the script window when it is closed during a run.
  std::function<bool(std::string* reason)> interrupt;
};

// Most INCLUDE runs in one run of a script, nested or one after the other: a two-line file
// that includes itself twice would otherwise run 2^16 times within the nesting bound.
inline constexpr int kMaxIncludedRuns = 1000;

// Reads <program folder>kavonline_function_calls.txt into `functions`. On failure logs
// "ERROR: Function list did not load - <message>" and leaves the claims list empty.
bool LoadFunctionList(const std::string& program_folder, FunctionList& functions, ProgramLog& log);

struct TKOLParameter {
  std::string Value;  // resolved value
  int DataType = kKindInvalid;
};

// The call record of the current line, reused for every line of a run; its result fields keep
// the previous line's values until a function sets them.
struct TKOLFunction {
  int FunctionId = -1;
  int ParamCount = 0;
  std::vector<TKOLParameter> Params;
  std::string ResultText;
  int32_t ResultCode = 0;
  std::string VarName;
  int32_t BufferSize = kDefaultBufferSize;
  std::string Name;  // the function's name as the line wrote it
};

class TKOLExecuteObject {
 public:
  explicit TKOLExecuteObject(const ScriptContext& context);
  TKOLExecuteObject(const TKOLExecuteObject&) = delete;
  TKOLExecuteObject& operator=(const TKOLExecuteObject&) = delete;

  // Empties the variables and makes their names case-sensitive, defines TODAY (ddmmyyyy),
  // HHMM and HHMMSS from the local time, drops every document, sets DocIndex to -1.
  // SessionId and ReportStatus are kept.
  void Reset();

  // Runs a script. On return `lines` holds the response: "OK" and the printed output, or the
  // full layout (OK/ERROR, "DEBUG----PRINTED OUTPUT----", printed output,
  // "DEBUG----SCRIPT  OUTPUT----", script output) when the run failed or DEBUG begins with T.
  // Returns whether the script completed.
  bool Execute(LineList& lines);

  // Runs one function (built-in or claims) and fills ResultText and ResultCode.
  void CallFunction(TKOLFunction& call);

  // Result translation of a claims call: sets ResultCode; for a nonzero code builds the error
  // text (the claims interface's text, else the error-code list's, else a fixed text).
  // Returns whether the code is 0.
  bool CheckResult(TKOLFunction& call, int32_t code);

  const ScriptContext& context() const { return context_; }
  ScriptVariables& variables() { return variables_; }
  const ScriptVariables& variables() const { return variables_; }
  ScriptDocuments& documents() { return documents_; }

  TLodgelineAPI Api{kDefaultBufferSize};
  bool SkipNext = false;
  int32_t SessionId = 0;     // set by createSessionLodgeline; -1 means no session
  int32_t ReportStatus = 0;  // last report step's code; -1 after clear, reset or unload
  int32_t DocIndex = -1;     // document being captured, -1 when none

 private:
  struct Run;
  friend class ClaimsCaller;
  friend class BuiltinFunctions;

  bool RunLines(LineList& lines, int include_depth);
  void Log(std::string_view message) const;
  // Adds to secret_variables_ the names that `lines` pass where a pass phrase or key text is
  // taken, so that SET echoes their values masked.
  void CollectSecretVariables(const LineList& lines);
  // True when SET of `value` into `variable` must not be echoed: the key lines (PHRASEKEYS), an
  // encrypted pass phrase ("$$$"), or a variable the script passes as a pass phrase.
  bool IsSecretSet(const std::string& variable, const std::string& value) const;

  const ScriptContext& context_;
  ScriptVariables variables_;
  ScriptDocuments documents_;
  int include_depth_ = 0;
  int included_runs_ = 0;      // INCLUDE runs in the current top-level run
  uint64_t report_steps_ = 0;  // report calls made (they steer REPEATREPORT)
  std::set<std::string> secret_variables_;
};

// After a run in the console runner and the script window: when the interpreter's SessionId is
// not -1, resets the session ("OK Session Reset." logged on 0) and destroys it with force 1;
// when that fails, logs "ERROR Session failed to unload. Unloading Lodgeline." and unloads the
// claims interface ("OK Forcibly unloaded Lodgeline." / "ERROR Unabled to forcibly unload
// Lodgeline."); on success logs "Session Destroyed.".
void CloseScriptSession(const TKOLExecuteObject& interpreter, ProgramLog& log);

}  // namespace kol

#endif  // KOLENGINE_EXECUTE_OBJECT_H_
