// Fuzz target: any bytes, taken as a claim script, run through the interpreter on the shipped
// function list, against the LodgelineC test double. The per-line pause is off and a line
// limit ends report loops that would otherwise never end.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kolengine/execute_object.h"
#include "kolengine/phrase_keys.h"
#include "kolengine/program_log.h"
#include "lodgeline_double.h"

namespace {

kol::ScriptContext* MakeContext() {
  // Registry writes (SETJAVA) and relative INCLUDE names stay inside a scratch folder.
  char pattern[] = "/tmp/kolengine-fuzz-XXXXXX";
  const char* scratch = ::mkdtemp(pattern);
  if (scratch != nullptr) {
    ::setenv("VOR_REGISTRY_DIR", scratch, 1);
    if (::chdir(scratch) != 0) abort();
  }
  static kol::ProgramLog log;
  log.Configure(false, "");
  auto* context = new kol::ScriptContext();
  const char* examples = std::getenv("KOL_EXAMPLES_DIR");
  context->functions.Load(std::string(examples ? examples : KOL_DEFAULT_EXAMPLES_DIR) +
                          "/kavonline_function_calls.txt");
  context->program_folder = std::string(scratch ? scratch : "/tmp") + "/";
  context->log = &log;
  context->switches.pause_per_line = false;
  context->switches.line_limit = 2000;
  context->retry_pause = [](int) {};
  lodgeline_double::SetRecording(false);
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kol::ScriptContext* context = MakeContext();
  // Vary the answers of the claims interface with the first byte.
  const int code = size > 0 ? (data[0] % 4 == 0 ? 0 : 9000 + data[0]) : 0;
  lodgeline_double::SetAnswer("getPCClaimElement", {code, "value", 12});
  lodgeline_double::SetAnswer("getNextReportRow", {size % 3 == 0 ? 0 : 9206, "", 0});
  lodgeline_double::SetAnswer("createSessionLodgeline", {code, "", 10001});
  kol::TKOLExecuteObject interpreter(*context);
  interpreter.Reset();
  kol::LineList lines =
      kol::SplitTextLines(std::string_view(reinterpret_cast<const char*>(data), size));
  interpreter.Execute(lines);
  return 0;
}
