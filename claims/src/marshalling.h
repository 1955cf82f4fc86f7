// Forwarding of one operation to the client's invokeMethod, and the buffer protocol.
//
// Buffer protocol: an output is copied with its terminating NUL into a caller-owned buffer of
// `size` bytes. When it does not fit, the result is 2034 and, when its decimal digits and a NUL
// fit, the required size (text length + 1) is written into the buffer as text.
//
// Every function here runs inside an AttachFrame on the calling thread and releases the Java
// references it makes on every path; none keeps a pointer to a caller's buffer.
#ifndef LODGELINE_MARSHALLING_H_
#define LODGELINE_MARSHALLING_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "attach_frame.h"

namespace lodgeline {

struct OutputBuffer {
  char* buffer;
  int size;
};

// The fixed description of one forwarded operation.
struct ForwardedCall {
  int session_id = 0;
  // Whether input (and output) values may appear in the log.
  bool log_values = true;
  const char* function_name = nullptr;
  std::span<const char* const> inputs;
  std::span<const OutputBuffer> outputs;
  // Bit i set: input i is a secret and never logged by value, whatever log_values says.
  uint32_t secret_inputs = 0;
};

// Runs the whole forwarded call in its own attach frame; returns the result code.
int PackAndInvokeMethod(const ForwardedCall& call);

// A Java string made from the bytes of a C text (through String(byte[])), or nullptr. When the
// runtime's character set is UTF-8, a text that is not valid UTF-8 is refused (nullptr, with
// a log line that names the first bad byte) instead of reaching Java with U+FFFD in place of
// its bytes.
jstring NewJavaString(const CallContext& context, const char* text);

// Length of the longest prefix of text[0, length) that is valid UTF-8 (shortest forms only, no
// surrogates, nothing above U+10FFFF); equals `length` when all of it is.
size_t ValidUtf8Prefix(const char* text, size_t length);

// Copies `string` into the buffer under the buffer protocol; 0, 1998 or 2034. On success
// *copied (when given) receives the number of text bytes copied (without the NUL).
int GetNativeString(const CallContext& context, jobject string, char* buffer, int size,
                    bool terminate, int* copied = nullptr);

// An Object[] typed String[] holding the inputs, logged by the rules of `call`; or nullptr
// with *rc set (1998).
jobjectArray CreateInputParms(const CallContext& context, const ForwardedCall& call, int* rc);

// A new empty Vector, or nullptr (1998).
jobject CreateOutputVector(const CallContext& context);

// Calls invokeMethod on the client instance; the client's result, or 1998 when the name string
// cannot be made or a Java exception is pending afterwards.
int CallInvokeMethod(const CallContext& context, int session_id, const char* function_name,
                     jobjectArray inputs, jobject outputs);

// Element `index` of the vector into the buffer; 0, 1998 or 2034.
int RetrieveOutputItem(const CallContext& context, jobject vector, int index, char* buffer,
                       int size, bool terminate);

// Every element of the vector, each followed by `delimiter`, then one NUL; 0, 1998 or 2034.
int RetrieveOutputItemList(const CallContext& context, jobject vector, char* buffer, int size,
                           const char* delimiter);

}  // namespace lodgeline

#endif  // LODGELINE_MARSHALLING_H_
