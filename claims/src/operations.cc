/*
 * Implements the claims operations behind the C exports. Most operations fill a ForwardedCall with
 * a name, a session id, a span of inputs, an optional span of output buffers and a log flag, then
 * hand it to ForwardCall. ForwardCall writes the session header, refuses null inputs or buffers,
 * and passes the call to PackAndInvokeMethod. The operations with their own logic either check
 * before or after Forward/ForwardWithOutput, or open an AttachFrame themselves, run a lambda on
 * its CallContext and return what frame.Finish makes of the lambda's code. The spans in a
 * ForwardedCall point into the caller's initializer_list or local arrays, so each call is used
 * only inside the function that builds it.
 */
#include "operations.h"

#include <strings.h>

#include <cstring>
#include <optional>
#include <span>

#include "attach_frame.h"
#include "diagnostic_log.h"
#include "java_exception.h"
#include "java_links.h"
#include "lodgeline/lodgeline.h"
#include "marshalling.h"

namespace lodgeline {
namespace {

void LogSessionHeader(const char* function_name, int session_id) {
  Log("----  (%s)  ---  Session '%d'  ----", function_name, session_id);
}

// The span views the list's backing array, which lives as long as the initializer_list parameter
// of Forward or ForwardWithOutput, so the span stays valid while ForwardCall runs inside that
// call.
std::span<const char* const> AsSpan(std::initializer_list<const char*> inputs) {
  return {inputs.begin(), inputs.size()};
}

// Inputs and buffers are the caller's promise; a broken one is refused instead of read.
int CheckArguments(const char* function_name, std::span<const char* const> inputs,
                   std::span<const OutputBuffer> outputs) {
  // Indexes are logged from zero, so a null first input shows as "input item 0".
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == nullptr) {
      Log("(%s) input item %d is a null pointer", function_name, static_cast<int>(i));
      return LODGE_RC_INTERNAL;
    }
  }
  // Only null is refused here; the buffer size is left to the code that fills the buffer.
  for (const OutputBuffer& out : outputs) {
    if (out.buffer == nullptr) {
      Log("(%s) output buffer is a null pointer", function_name);
      return LODGE_RC_INTERNAL;
    }
  }
  return LODGE_RC_OK;
}

// No C++ exception (an allocation failure, say) leaves a forwarded call.
int ForwardCall(const ForwardedCall& call) noexcept {
  try {
    LogSessionHeader(call.function_name, call.session_id);
    // The header comes before the check, so a refused call still names its session in the log.
    int rc = CheckArguments(call.function_name, call.inputs, call.outputs);
    if (rc != LODGE_RC_OK) return rc;
    // PackAndInvokeMethod's code is returned as it is; only an escaping C++ exception is turned
    // into LODGE_RC_INTERNAL below.
    return PackAndInvokeMethod(call);
  } catch (...) {
    return LODGE_RC_INTERNAL;
  }
}

// The size answered by an authorise call: decimal digits only (no blank, sign or other
// character; at most 9, which the 10-byte buffer allows). nullopt for anything else.
std::optional<int> AuthorisedSize(const char* text) {
  // The 9-digit limit keeps the value at most 999,999,999, which fits an int without overflow;
  // "123" builds as 1, 12, 123.
  const size_t length = std::strlen(text);
  if (length == 0 || length > 9) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool IsAuthProxyName(const char* name) {
  // Only the first 9 characters are compared, so "authproxypassword" and "AUTHPROXYPath" both
  // match; a null name never does.
  return name != nullptr && strncasecmp(name, "AuthProxy", 9) == 0;
}

int Forward(const char* function_name, int session_id, std::initializer_list<const char*> inputs,
            bool log_values) {
  ForwardedCall call;
  call.session_id = session_id;
  call.log_values = log_values;
  call.function_name = function_name;
  call.inputs = AsSpan(inputs);
  return ForwardCall(call);
}

int ForwardWithOutput(const char* function_name, int session_id,
                      std::initializer_list<const char*> inputs, char* buffer, int size,
                      bool log_values) {
  // The output lives on this frame, so the one-element span below stays valid until ForwardCall
  // returns.
  const OutputBuffer output{buffer, size};
  ForwardedCall call;
  call.session_id = session_id;
  call.log_values = log_values;
  call.function_name = function_name;
  call.inputs = AsSpan(inputs);
  call.outputs = std::span<const OutputBuffer>(&output, 1);
  return ForwardCall(call);
}

const char* LibraryVersion() {
  Log("Lodgeline CDLL Version Number %s", kLibraryVersion);
  return kLibraryVersion;
}

int GetVersionId(char* buffer, int size) {
  constexpr const char* kName = "getVersionId";
  constexpr const char* kTag = "jniGetVersionId";
  Log("----  (%s)  ----", kName);
  // The loaded check comes before the buffer check, so an unloaded library answers
  // LODGE_RC_NOT_LOADED even for a null buffer.
  if (!IsLoaded()) {
    Log("(%s) loadLodgeline has not been called.", kName);
    return LODGE_RC_NOT_LOADED;
  }
  if (buffer == nullptr) {
    Log("(%s) output buffer is a null pointer", kName);
    return LODGE_RC_INTERNAL;
  }
  AttachFrame frame(kTag);
  // A failed attach returns the frame's own code, and the work below never runs.
  if (frame.status() != LODGE_RC_OK) return frame.status();
  auto work = [&](const CallContext& context) {
    JNIEnv* env = context.env;
    const ApiLinks& api = Api();
    jobject version = env->CallStaticObjectMethod(api.api_class, api.get_version_id);
    Log("(%s) returned from call to JVM", kTag);
    // The pending exception is reported first; a null answer with no exception also counts as a
    // failure.
    if (ReportJavaException(env, kTag) || version == nullptr) {
      Log("(%s) call failed", kTag);
      return LODGE_RC_INTERNAL;
    }
    int rc = GetNativeString(context, version, buffer, size, true);
    // The local reference is freed only after GetNativeString has copied the text into the
    // caller's buffer.
    env->DeleteLocalRef(version);
    return rc;
  };
  // The code the work returns goes through Finish, and what Finish returns is the result of the
  // whole call.
  const int rc = frame.Finish(work(frame.context()));
  if (rc == LODGE_RC_OK) {
    Log("(%s) version id: '%s'", kName, buffer);
  } else {
    Log("(%s) result: %d", kName, rc);
  }
  return rc;
}

int CreateSession(int* session_id, const char* file_path, const char* passphrase) {
  constexpr const char* kName = "createSessionLodgeline";
  constexpr const char* kTag = "jniCreateSessionLodgeline";
  Log("----  (%s)  ----", kName);
  // Every pointer is checked before the frame attaches, so a null argument never reaches the
  // runtime.
  if (session_id == nullptr || file_path == nullptr || passphrase == nullptr) {
    Log("(%s) an argument is a null pointer", kName);
    return LODGE_RC_INTERNAL;
  }
  AttachFrame frame(kTag);
  if (frame.status() != LODGE_RC_OK) return frame.status();
  Log("(%s) FilePath %s", kTag, file_path);  // the pass phrase is never logged
  auto work = [&](const CallContext& context) {
    JNIEnv* env = context.env;
    jstring path = NewJavaString(context, file_path);
    if (path == nullptr) {
      ReportJavaException(env, kTag);
      Log("(%s) Unable to create string object for FilePath %s", kTag, file_path);
      return LODGE_RC_INTERNAL;
    }
    jstring phrase = NewJavaString(context, passphrase);
    if (phrase == nullptr) {
      ReportJavaException(env, kTag);
      Log("(%s) Unable to create string object for passphrase", kTag);
      // The path string already exists on this path, so it is freed before returning.
      env->DeleteLocalRef(path);
      return LODGE_RC_INTERNAL;
    }
    const ApiLinks& api = Api();
    const jint answer = env->CallIntMethod(api.instance, api.create_session, path, phrase);
    // Both strings are freed right after the call, before any result is examined, so no exit below
    // leaks them.
    env->DeleteLocalRef(path);
    env->DeleteLocalRef(phrase);
    Log("(%s) returned from call", kTag);
    if (ReportJavaException(env, kTag)) {
      Log("(%s) create of lodgeline session failed - result: %04d", kTag,
          LODGE_RC_SESSION_EXCEPTION);
      return LODGE_RC_SESSION_EXCEPTION;
    }
    // Per the tests, an answer of 10000 becomes the session id while 9999 comes back as a failure
    // code. *session_id is written only here, so the caller's value survives every failure.
    if (answer > LODGE_MAX_RESULT_CODE) {
      Log("(%s) new SessionId: %d", kTag, static_cast<int>(answer));
      *session_id = answer;
      return LODGE_RC_OK;
    }
    if (answer == LODGE_RC_OK) {
      // Success without a session id would leave the caller with no session to use.
      Log("(%s) failed with result: %04d (success answered without a session id)", kTag,
          LODGE_RC_INTERNAL);
      return LODGE_RC_INTERNAL;
    }
    // Any other answer, such as 4711, is handed back to the caller unchanged.
    Log("(%s) failed with result: %04d", kTag, static_cast<int>(answer));
    return static_cast<int>(answer);
  };
  return frame.Finish(work(frame.context()));
}

int DestroySession(int session_id, int force) {
  constexpr const char* kName = "destroySessionLodgeline";
  constexpr const char* kTag = "jniDestroySessionLodgeline";
  LogSessionHeader(kName, session_id);
  Log("(%s) Force: '%d'", kName, force);
  if (!IsLoaded()) {
    Log("(%s) loadLodgeline has not been called.", kName);
    return LODGE_RC_NOT_LOADED;
  }
  AttachFrame frame(kTag);
  if (frame.status() != LODGE_RC_OK) return frame.status();
  auto work = [&](const CallContext& context) {
    JNIEnv* env = context.env;
    const ApiLinks& api = Api();
    const jint answer = env->CallIntMethod(api.instance, api.destroy_session,
                                           static_cast<jint>(session_id), static_cast<jint>(force));
    int rc = static_cast<int>(answer);
    // A Java exception replaces whatever the client answered.
    if (ReportJavaException(env, kTag)) rc = LODGE_RC_INTERNAL;
    // This line is written on every path after the call; the throwing-client test expects it.
    Log("(%s) session destroyed", kTag);
    if (rc != LODGE_RC_OK) Log("(%s) failed with result: %04d", kTag, rc);
    return rc;
  };
  return frame.Finish(work(frame.context()));
}

int CreateBusinessObject(int session_id, const char* type, const char* path, const char* id,
                         char* buffer, int size) {
  constexpr const char* kName = "createBusinessObject";
  // The size is checked before forwarding, so a short buffer never reaches the client and no
  // session header is written for it.
  if (size < LODGE_BUSINESS_OBJECT_MIN_BUFFER) {
    Log("(%s) Buffer passed was not large enough. Required Size %03d  Passed size %03d", kName,
        LODGE_BUSINESS_OBJECT_MIN_BUFFER, size);
    return LODGE_RC_BUFFER_TOO_SMALL;
  }
  return ForwardWithOutput(kName, session_id, {type, path, id}, buffer, size);
}

int Authorise(AuthoriseKind kind, int session_id, const char* passphrase, int* size) {
  const char* name = kind == AuthoriseKind::kDBClaim   ? "authoriseDBClaim"
                     : kind == AuthoriseKind::kPCClaim ? "authorisePCClaim"
                                                       : "authoriseContent";
  // ForwardCall is not reached on this path, so the header is written here to keep the log's
  // layout.
  if (size == nullptr) {
    LogSessionHeader(name, session_id);
    Log("(%s) no place for the size given", name);
    return LODGE_RC_INTERNAL;
  }
  char text[10] = {};
  // log_values false keeps the pass phrase out of the log. The zeroed 10-byte buffer holds at most
  // 9 digits and a NUL.
  const int rc = ForwardWithOutput(name, session_id, {passphrase}, text, sizeof text, false);
  // On any failure *size keeps the caller's value.
  if (rc != LODGE_RC_OK) return rc;
  const std::optional<int> size_read = AuthorisedSize(text);
  if (!size_read) {
    // A size the caller would act on must be one the client really answered.
    Log("(%s) size answered by the client is not a decimal number: '%s'", name, text);
    return LODGE_RC_INTERNAL;
  }
  int value = *size_read;
  // Content sizes get one added: a client answer of 1234 becomes 1235.
  if (kind == AuthoriseKind::kContent) value += 1;
  *size = value;
  switch (kind) {
    case AuthoriseKind::kDBClaim:
      Log("(%s) Size of authorised DB claim: '%d'", name, value);
      break;
    case AuthoriseKind::kPCClaim:
      Log("(%s) Size of authorised PC claim: '%d'", name, value);
      break;
    case AuthoriseKind::kContent:
      Log("(%s) Size of authorised content: '%d'", name, value);
      break;
  }
  return LODGE_RC_OK;
}

int ListBusinessObject(int session_id, const char* first, const char* second, const char* delimiter,
                       char* buffer, int size) {
  constexpr const char* kName = "listBusinessObject";
  constexpr const char* kDetailTag = "listBusinessObjectDetail";
  LogSessionHeader(kName, session_id);
  // A null or empty delimiter becomes ";". Each item is followed by the delimiter, so items A and
  // BC give "A;BC;".
  if (delimiter == nullptr || delimiter[0] == '\0') {
    delimiter = ";";
    Log("(%s) Error parsing delimeter. Using default value (%s)", kDetailTag, delimiter);
  } else {
    Log("delimeter length %d", static_cast<int>(std::strlen(delimiter)));
  }
  const char* const inputs[] = {first, second};
  const OutputBuffer output{buffer, size};
  // The arguments are checked before attaching, just as ForwardCall would check them.
  int rc = CheckArguments(kName, inputs, std::span<const OutputBuffer>(&output, 1));
  if (rc != LODGE_RC_OK) return rc;

  AttachFrame frame(kName);
  if (frame.status() != LODGE_RC_OK) return frame.status();
  // This call only feeds CreateInputParms; outputs stay empty because the list comes back through
  // the vector.
  ForwardedCall call;
  call.session_id = session_id;
  call.function_name = kName;
  call.inputs = inputs;
  auto work = [&](const CallContext& context) {
    JNIEnv* env = context.env;
    int result = LODGE_RC_OK;
    // On failure CreateInputParms leaves its code in result, and that code is returned.
    jobjectArray array = CreateInputParms(context, call, &result);
    if (array == nullptr) return result;
    jobject vector = CreateOutputVector(context);
    if (vector == nullptr) {
      env->DeleteLocalRef(array);
      return LODGE_RC_INTERNAL;
    }
    Log("invoking method callInvokeMethod in %s", kName);
    // The input array is freed once the call has returned; the vector is kept until its items are
    // copied out.
    result = CallInvokeMethod(context, session_id, kName, array, vector);
    env->DeleteLocalRef(array);
    if (result == LODGE_RC_OK) {
      result = RetrieveOutputItemList(context, vector, buffer, size, delimiter);
    }
    env->DeleteLocalRef(vector);
    return result;
  };
  return frame.Finish(work(frame.context()));
}

int CreateCryptoStore(std::initializer_list<const char*> inputs) {
  ForwardedCall call;
  // Session 0 is used, so the call is not tied to any caller's session.
  call.session_id = 0;
  call.function_name = "createCryptoStore";
  call.inputs = AsSpan(inputs);
  // Bits 5 and 7 count from zero, so they mark inputs 6 and 8, the two pass phrases, whose values
  // stay out of the log.
  call.secret_inputs = (1u << 5) | (1u << 7);  // Passphrase, NewPassphrase
  return ForwardCall(call);
}

}  // namespace lodgeline
