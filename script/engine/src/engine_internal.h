// Pieces of the interpreter shared between its source files. Not installed, not for callers.
#ifndef KOLENGINE_SRC_ENGINE_INTERNAL_H_
#define KOLENGINE_SRC_ENGINE_INTERNAL_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "kolengine/execute_object.h"

namespace kol {

// A wall-clock time broken down in the local time zone, with its milliseconds: the stamp of
// log lines and of key request names.
struct LocalTimeParts {
  std::tm tm{};
  int millis = 0;
};
LocalTimeParts LocalTimeOf(std::chrono::system_clock::time_point when);

// The parameters of one call sorted by kind: texts (kind 1), integers (kinds 2 and 3) and
// writable NUL-terminated buffers (kind 4). Buffers are wiped before they are freed, because
// they may hold a decrypted pass phrase.
class ParameterLists {
 public:
  explicit ParameterLists(const TKOLFunction& call);
  ~ParameterLists();
  ParameterLists(const ParameterLists&) = delete;
  ParameterLists& operator=(const ParameterLists&) = delete;

  // Text k (0-based), "" when the definition has fewer.
  const std::string& S(size_t k) const;
  size_t text_count() const { return texts_.size(); }

  // Integer 1 (the first kind-2/3 parameter); a zero slot is added when there is none.
  int32_t& N1();

  // Buffer k (1-based); an empty 1025-byte buffer is added for a parameter the definition
  // lacks, so that a short definition never makes the engine read out of range.
  char* B(size_t k);
  // Buffer k made ready for output of n bytes: grown to n + 1 bytes when n exceeds its size
  // (never shrunk). Throws std::bad_alloc when that much memory is not available or n is
  // above the largest buffer a line may ask for (64 MiB).
  char* Out(size_t k, int32_t n);
  // Text of buffer k up to its first NUL.
  std::string Text(size_t k);
  // Replaces the text of buffer k (growing it when needed).
  void SetText(size_t k, std::string_view text);

 private:
  void EnsureBuffer(size_t k);
  std::vector<std::string> texts_;
  std::vector<int32_t> numbers_;
  std::vector<std::vector<char>> buffers_;
};

// Kind-4 ordinals (1-based) of the pass-phrase parameters of a claims function number;
// built-in SETKEYS' key text counts as one as well. Used to mask echoed parameters.
bool IsSecretParameter(int function_id, int kind4_ordinal, int param_position);

// Largest output buffer a line may ask for. A size field of 2^31 - 1 would otherwise make the
// runner allocate gigabytes for one short line; such a line fails as out of memory instead.
inline constexpr size_t kMaxOutputBufferBytes = size_t{64} << 20;

// Longest text PRINTF may produce: an argument index lets one short format repeat a wide
// conversion without end.
inline constexpr size_t kMaxFormattedBytes = size_t{16} << 20;

// Formats `format` with text arguments as the script language's PRINTF does ("%s" with
// optional argument index, '-', width and precision; "%%"). False when the format has a
// conversion that does not take a text, a bad argument index, or ends inside a conversion.
// Throws std::bad_alloc when the result would exceed kMaxFormattedBytes.
bool FormatWithTexts(std::string_view format, const std::vector<std::string>& args,
                     std::string* out);

// The built-in functions (numbers 1000 and up).
class BuiltinFunctions {
 public:
  BuiltinFunctions(TKOLExecuteObject& interpreter, TKOLFunction& call, ParameterLists& params)
      : in_(interpreter), call_(call), params_(params) {}
  void Run();

 private:
  void Include();
  void Printf();
  void IfThen();
  void SetKeys();
  void SetJava();
  TKOLExecuteObject& in_;
  TKOLFunction& call_;
  ParameterLists& params_;
};

// The claims functions (function list line numbers 0 to 79).
class ClaimsCaller {
 public:
  ClaimsCaller(TKOLExecuteObject& interpreter, TKOLFunction& call, ParameterLists& params)
      : in_(interpreter), call_(call), params_(params) {}
  void Run();

 private:
  bool Check(int32_t code) { return in_.CheckResult(call_, code); }
  void Succeed(std::string text) { call_.ResultText = std::move(text); }
  // Decrypts a "$$$" pass phrase in buffer k in place. False (with the line's text and code
  // set) when decryption failed.
  bool PreparePassPhrase(size_t k);
  void RetryPause(int below_milliseconds);
  TKOLExecuteObject& in_;
  TKOLFunction& call_;
  ParameterLists& params_;
};

}  // namespace kol

#endif  // KOLENGINE_SRC_ENGINE_INTERNAL_H_
