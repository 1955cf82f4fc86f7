/*
 * Runs one script on a worker thread and reports back through Qt signals. The constructor routes
 * the engine's progress hook to OutputArrived and its interrupt hook to the stop flag. Start
 * launches Run on a new thread, and Run emits Finished once per run.
 */
#include "script_run.h"

#include <exception>
#include <utility>

#include "kolengine/program_log.h"

namespace vor::script {

QString DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // A CR followed by LF is dropped so that only the LF remains, while a lone CR becomes LF.
      // For example, "a\r\nb\rc" gives "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
      continue;
    }
    out += text[i];
  }
  return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

TScriptRun::TScriptRun(kol::ScriptContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
  context_.output_progress = [this](std::string_view text) { emit OutputArrived(DisplayText(text)); };
  // The engine asks this hook whether to stop. Once Stop has set the flag, the hook fills in the
  // reason and returns true.
  context_.interrupt = [this](std::string* reason) {
    if (!stop_requested_.load()) return false;
    *reason = "the window was closed";
    return true;
  };
}

TScriptRun::~TScriptRun() { Stop(); }

bool TScriptRun::Start(kol::LineList lines) {
  if (running_.load()) return false;
  Join();  // the previous run has ended; release its thread
  stop_requested_ = false;
  // Set here rather than in the thread, so running() is true as soon as Start returns and a second
  // Start is refused.
  running_ = true;
  thread_ = std::thread([this, script = std::move(lines)]() mutable { Run(std::move(script)); });
  return true;
}

void TScriptRun::Stop() {
  stop_requested_ = true;
  Join();
}

void TScriptRun::Join() {
  if (thread_.joinable()) thread_.join();
}

void TScriptRun::Run(kol::LineList lines) {
  kol::ProgramLog& log = context_.log ? *context_.log : kol::ProgramLog::Global();
  bool completed = false;
  QString response;
  try {
    kol::TKOLExecuteObject interpreter(context_);
    interpreter.Reset();
    completed = interpreter.Execute(lines);
    kol::CloseScriptSession(interpreter, log);
    interpreter.Reset();
    response = DisplayText(kol::ListText(lines));
  } catch (const std::exception& failure) {
    // Only an allocation can fail here; the window still gets its answer.
    response = QStringLiteral("ERROR\nInternal error: ") + QString::fromUtf8(failure.what());
    completed = false;
  }
  // Cleared before Finished is emitted, so a receiver of Finished already sees running() false and
  // may start again.
  running_ = false;
  emit Finished(response, completed);
}

}  // namespace vor::script
