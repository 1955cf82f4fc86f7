// A stand-in for LodgelineC in engine tests, benchmarks and fuzz targets: a shared library
// exporting the same 81 names, which records every call and answers as the test tells it.
//
// Answers: a queued answer for the function is used first (one per call); otherwise the
// standing answer (default: code 0, empty output, number 0). For getErrorText a text set with
// SetErrorText for the asked code wins over both. Outputs follow the claims interface's
// buffer protocol: copied with their NUL when they fit, else 2034 and the required size as
// decimal text when that fits. Numbers (counts, authorised sizes, session ids) are written
// only with code 0.
//
// Thread-safe (one lock).
#ifndef KOLENGINE_TESTS_LODGELINE_DOUBLE_H_
#define KOLENGINE_TESTS_LODGELINE_DOUBLE_H_

#include <string>
#include <vector>

#define LODGE_DOUBLE_API __attribute__((visibility("default")))

namespace lodgeline_double {

struct Call {
  std::string function;
  int session = 0;
  std::vector<std::string> inputs;  // texts in parameter order (pass phrases included)
  int buffer_size = 0;              // size passed with the output buffer (0 when none)
  int number = 0;                   // int input (destroySessionLodgeline's Force)
};

struct Answer {
  int code = 0;
  std::string output;  // copied into the output buffer on code 0
  int number = 0;      // written through the int pointer on code 0
};

LODGE_DOUBLE_API void Reset();
LODGE_DOUBLE_API void SetAnswer(const std::string& function, const Answer& answer);
LODGE_DOUBLE_API void QueueAnswer(const std::string& function, const Answer& answer);
LODGE_DOUBLE_API void SetErrorText(int code, const std::string& text);
LODGE_DOUBLE_API void SetVersionText(const std::string& text);
// Recording can be switched off for benchmarks.
LODGE_DOUBLE_API void SetRecording(bool on);
LODGE_DOUBLE_API std::vector<Call> Calls();
LODGE_DOUBLE_API std::vector<Call> CallsTo(const std::string& function);

}  // namespace lodgeline_double

#endif  // KOLENGINE_TESTS_LODGELINE_DOUBLE_H_
