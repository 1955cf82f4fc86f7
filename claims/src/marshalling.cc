/*
 * Carries one forwarded operation across JNI. C input texts become a Java String array, the
 * client's invokeMethod fills a Vector, and each Vector element is copied back into a caller-owned
 * buffer. PackAndInvokeMethod opens the attach frame, and InvokeInFrame runs CreateInputParms,
 * CreateOutputVector, CallInvokeMethod and RetrieveOutputItem in that order, stopping at the first
 * failure. Every step shares the CallContext, which supplies the class and method handles and the
 * logging and UTF-8 settings. LocalRef releases each local reference on every return path, so long
 * input or output lists do not pile up references.
 */
#include "marshalling.h"

#include <cstdio>
#include <cstring>

#include "diagnostic_log.h"
#include "java_exception.h"
#include "java_links.h"
#include "lodgeline/lodgeline.h"

namespace lodgeline {
namespace {

// Deletes a local reference when it goes out of scope.
template <typename T>
class LocalRef {
 public:
  // Takes over one local reference, which may be null. Copying is deleted, so no second wrapper
  // can delete the same reference.
  LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv* env_;
  T ref_;
};

// The vector's size into *count; false (after its log line) when the client's vector fails.
bool VectorSize(const CallContext& context, jobject vector, const char* tag, jint* count) {
  *count = context.env->CallIntMethod(vector, context.vector_size);
  if (ReportJavaException(context.env, tag)) {
    Log("(%s) Unable to determine size of vector", tag);
    return false;
  }
  return true;
}

bool InputIsLogged(const ForwardedCall& call, size_t index) {
  // Bit i of secret_inputs masks input i, and log_values false hides every input whatever the
  // mask. For example, mask 0b10 with log_values true logs input 0's value but only the length of
  // input 1.
  return call.log_values && (call.secret_inputs & (uint32_t{1} << index)) == 0;
}

}  // namespace

size_t ValidUtf8Prefix(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t count = 0;
    // Only the first continuation byte has a range that depends on the lead byte; every later one
    // must lie between 0x80 and 0xBF.
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      count = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      count = 2;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      count = 3;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence. They are stray continuation
      // bytes, overlong two-byte leads, or leads beyond the code space.
      return i;
    }
    // The whole sequence must fit: with count continuation bytes, i + count must be below length.
    // A sequence cut off by the end stops the prefix at its lead byte.
    if (length - i <= count) return i;
    // For example, E0 80 80 fails here, because after E0 the first continuation byte must be at
    // least A0. The result is then the offset of the E0.
    if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (size_t k = 2; k <= count; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
    }
    i += count + 1;
  }
  return length;
}

jstring NewJavaString(const CallContext& context, const char* text) {
  JNIEnv* env = context.env;
  const size_t text_length = std::strlen(text);
  // Validation runs only when the context's utf8_texts flag is set. Otherwise the bytes go to the
  // String constructor unchecked.
  if (context.utf8_texts) {
    const size_t valid = ValidUtf8Prefix(text, text_length);
    if (valid != text_length) {
      Log("(%s) text is not valid UTF-8 (byte %d of %d): refused", "NewJavaString",
          static_cast<int>(valid) + 1, static_cast<int>(text_length));
      return nullptr;
    }
  }
  const auto length = static_cast<jsize>(text_length);
  // The byte array is temporary: LocalRef deletes it on return. The new String's local reference
  // belongs to the caller.
  LocalRef<jbyteArray> bytes(env, env->NewByteArray(length));
  if (!bytes) return nullptr;
  env->SetByteArrayRegion(bytes.get(), 0, length, reinterpret_cast<const jbyte*>(text));
  if (env->ExceptionCheck()) return nullptr;
  return static_cast<jstring>(
      env->NewObject(context.string_class, context.string_ctor, bytes.get()));
}

int GetNativeString(const CallContext& context, jobject string, char* buffer, int size,
                    bool terminate, int* copied) {
  constexpr const char* kTag = "getNativeString";
  JNIEnv* env = context.env;
  Log("(%s) started", kTag);
  if (string == nullptr || !env->IsInstanceOf(string, context.string_class)) {
    Log("(%s) output item is not a java.lang.String", kTag);
    return LODGE_RC_INTERNAL;
  }
  LocalRef<jbyteArray> bytes(
      env, static_cast<jbyteArray>(env->CallObjectMethod(string, context.string_get_bytes)));
  if (ReportJavaException(env, kTag) || !bytes) return LODGE_RC_INTERNAL;

  const jsize length = env->GetArrayLength(bytes.get());
  // The length is widened to long long so that adding one cannot overflow jsize before it is
  // compared with the int size.
  const long long need = static_cast<long long>(length) + (terminate ? 1 : 0);
  if (need > size) {
    char digits[24];
    const int digit_count = std::snprintf(digits, sizeof digits, "%lld", need);
    // For example, a 10-byte string with terminate set, into size 8: need is 11, and "11" plus its
    // NUL takes 3 bytes, so the buffer receives "11". With size 2, nothing is written.
    if (buffer != nullptr && digit_count + 1 <= size) {
      std::memcpy(buffer, digits, static_cast<size_t>(digit_count) + 1);
    }
    Log("(%s) Buffer passed was not large enough. Required Size %03lld  Passed size %03d", kTag,
        need, size);
    return LODGE_RC_BUFFER_TOO_SMALL;
  }
  // Copies exactly length bytes. The NUL, when asked for, is added separately, and need <= size
  // ensures there is room for both.
  env->GetByteArrayRegion(bytes.get(), 0, length, reinterpret_cast<jbyte*>(buffer));
  if (ReportJavaException(env, kTag)) {
    Log("(%s) copying the return data to output buffer failed", kTag);
    return LODGE_RC_INTERNAL;
  }
  if (terminate) buffer[length] = '\0';
  if (copied != nullptr) *copied = static_cast<int>(length);
  // The value is logged only when values may be logged and it is shorter than kMaxLoggedValue.
  // %.*s reads only length bytes, so it does not depend on the terminator.
  if (!context.log_values) {
    Log("(%s) length of string item: %d", kTag, static_cast<int>(length));
  } else if (static_cast<size_t>(length) < kMaxLoggedValue) {
    Log("(%s) value: '%.*s'", kTag, static_cast<int>(length), buffer);
  } else {
    Log("(%s) length of string item: %d", kTag, static_cast<int>(length));
  }
  return LODGE_RC_OK;
}

jobjectArray CreateInputParms(const CallContext& context, const ForwardedCall& call, int* rc) {
  constexpr const char* kTag = "createInputParms";
  JNIEnv* env = context.env;
  const auto count = static_cast<jsize>(call.inputs.size());
  Log("(%s) NumberOfInputParms: '%d'", kTag, static_cast<int>(count));
  jobjectArray array = env->NewObjectArray(count, context.string_class, nullptr);
  if (array == nullptr) {
    ReportJavaException(env, kTag);
    Log("(%s) building input array failed", kTag);
    *rc = LODGE_RC_INTERNAL;
    return nullptr;
  }
  for (jsize i = 0; i < count; ++i) {
    constexpr const char* kItemTag = "setIntputString";
    const char* input = call.inputs[static_cast<size_t>(i)];
    const size_t length = std::strlen(input);
    if (!InputIsLogged(call, static_cast<size_t>(i))) {
      Log("(%s) Adding input item %d", kItemTag, static_cast<int>(i));
    } else if (length < kMaxLoggedValue) {
      Log("(%s) Adding input item %d value: '%s' length: '%d'", kItemTag, static_cast<int>(i),
          input, static_cast<int>(length));
    } else {
      Log("(%s) Adding input item %d length: '%d'", kItemTag, static_cast<int>(i),
          static_cast<int>(length));
    }
    // Each String's local reference is released at the end of its own iteration, after the array
    // already holds the object.
    LocalRef<jstring> string(env, NewJavaString(context, input));
    bool failed = !string;
    if (failed) {
      Log("(%s) Unable to create Java String object", kItemTag);
    } else {
      env->SetObjectArrayElement(array, i, string.get());
    }
    // The exception check also covers SetObjectArrayElement. On any failure, the partly filled
    // array is deleted before returning.
    if (ReportJavaException(env, kItemTag) || failed) {
      env->DeleteLocalRef(array);
      Log("(%s) building input array failed", kTag);
      *rc = LODGE_RC_INTERNAL;
      return nullptr;
    }
  }
  *rc = LODGE_RC_OK;
  return array;
}

jobject CreateOutputVector(const CallContext& context) {
  JNIEnv* env = context.env;
  jobject vector = env->NewObject(context.vector_class, context.vector_ctor);
  if (ReportJavaException(env, "createOutputVector")) {
    if (vector != nullptr) env->DeleteLocalRef(vector);
    return nullptr;
  }
  return vector;
}

int CallInvokeMethod(const CallContext& context, int session_id, const char* function_name,
                     jobjectArray inputs, jobject outputs) {
  constexpr const char* kTag = "callInvokeMethod";
  JNIEnv* env = context.env;
  LocalRef<jstring> name(env, NewJavaString(context, function_name));
  if (!name) {
    ReportJavaException(env, kTag);
    Log("(%s) Unable to create Java String containing function name", kTag);
    return LODGE_RC_INTERNAL;
  }
  const ApiLinks& api = Api();
  // outputs is null when the call has no outputs. The client's integer result is returned
  // unchanged when no exception is pending.
  jint result = env->CallIntMethod(api.instance, api.invoke_method, static_cast<jint>(session_id),
                                   name.get(), inputs, outputs);
  Log("(%s) RC: %04d", kTag, static_cast<int>(result));
  // The exception is reported under the function's name, so the log names the operation that
  // threw.
  if (ReportJavaException(env, function_name)) {
    Log("(%s) Exception found after call", kTag);
    return LODGE_RC_INTERNAL;
  }
  return result;
}

int RetrieveOutputItem(const CallContext& context, jobject vector, int index, char* buffer,
                       int size, bool terminate) {
  constexpr const char* kTag = "retrieveOutputItem";
  JNIEnv* env = context.env;
  jint count = 0;
  if (!VectorSize(context, vector, kTag, &count)) return LODGE_RC_INTERNAL;
  if (index >= count) {
    Log("(%s) ERROR index outside vector size. VectorSize: %d  IndexPosition: %d", kTag,
        static_cast<int>(count), index);
    return LODGE_RC_INTERNAL;
  }
  LocalRef<jobject> element(
      env, env->CallObjectMethod(vector, context.vector_element_at, static_cast<jint>(index)));
  if (ReportJavaException(env, "retrieveOutputItem 2") || !element) return LODGE_RC_INTERNAL;
  Log("Calling getNativeString");
  int rc = GetNativeString(context, element.get(), buffer, size, terminate);
  if (rc != LODGE_RC_OK) Log("(%s) failed for index %02d  rc: '%d'", kTag, index, rc);
  return rc;
}

int RetrieveOutputItemList(const CallContext& context, jobject vector, char* buffer, int size,
                           const char* delimiter) {
  constexpr const char* kTag = "retrieveOutputItemList";
  JNIEnv* env = context.env;
  jint count = 0;
  if (!VectorSize(context, vector, kTag, &count)) return LODGE_RC_INTERNAL;
  // An empty list is an empty text (the caller's buffer would otherwise keep stale content).
  if (count == 0) {
    if (size > 0) buffer[0] = '\0';
    return LODGE_RC_OK;
  }
  const auto delimiter_length = static_cast<int>(std::strlen(delimiter));
  int used = 0;
  for (jint i = 0; i < count; ++i) {
    LocalRef<jobject> element(env, env->CallObjectMethod(vector, context.vector_element_at, i));
    if (ReportJavaException(env, kTag) || !element) {
      Log("(%s) failed retrieving item %d.  rc: '%d'", kTag, static_cast<int>(i),
          LODGE_RC_INTERNAL);
      return LODGE_RC_INTERNAL;
    }
    int copied = 0;
    // Each item is written with its NUL at the current end, so the buffer is a terminated text
    // after every step. The remaining space, size - used, bounds each copy.
    int rc = GetNativeString(context, element.get(), buffer + used, size - used, true, &copied);
    if (rc != LODGE_RC_OK) {
      Log("(%s) failed retrieving item %d.  rc: '%d'", kTag, static_cast<int>(i), rc);
      return rc;
    }
    used += copied;
    // Room for the delimiter and its NUL is checked before writing. For example, items "ab" and
    // "c" with ";" in 8 bytes go "ab\0", "ab;\0" (used 3), "ab;c\0", then "ab;c;\0": six bytes in
    // all.
    if (used + delimiter_length + 1 > size) {
      Log("(%s) Buffer passed was not large enough. Required Size %03d  Passed size %03d", kTag,
          used + delimiter_length + 1, size);
      return LODGE_RC_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer + used, delimiter, static_cast<size_t>(delimiter_length) + 1);
    // Advancing by the delimiter length alone leaves its NUL in place. The next item overwrites
    // it, or after the last item it ends the list.
    used += delimiter_length;
  }
  return LODGE_RC_OK;
}

namespace {

// The work of one forwarded call inside its frame. Local references made here are released
// before the frame finishes.
int InvokeInFrame(const CallContext& context, const ForwardedCall& call) {
  constexpr const char* kTag = "packAndInvokeMethod";
  JNIEnv* env = context.env;
  int rc = LODGE_RC_OK;
  LocalRef<jobjectArray> inputs(env, CreateInputParms(context, call, &rc));
  if (!inputs) return rc;

  // A Vector is made only when outputs are expected. Otherwise a null Vector is passed to the
  // client.
  LocalRef<jobject> vector(env, call.outputs.empty() ? nullptr : CreateOutputVector(context));
  if (!call.outputs.empty() && !vector) {
    Log("(%s) Failed RC %04d", kTag, LODGE_RC_INTERNAL);
    return LODGE_RC_INTERNAL;
  }

  rc = CallInvokeMethod(context, call.session_id, call.function_name, inputs.get(), vector.get());
  if (rc != LODGE_RC_OK) {
    Log("(%s) Failed RC %04d", kTag, rc);
    return rc;
  }
  Log("(%s) Function: '%s'  Result:  %04d", kTag, call.function_name, rc);
  for (size_t i = 0; i < call.outputs.size(); ++i) {
    const OutputBuffer& out = call.outputs[i];
    // Output i of the call receives element i of the Vector, always terminated. The first failure
    // stops retrieval and leaves later buffers untouched.
    rc = RetrieveOutputItem(context, vector.get(), static_cast<int>(i), out.buffer, out.size, true);
    if (rc != LODGE_RC_OK) {
      Log("(%s) retrieve of output item '%d' failed", kTag, static_cast<int>(i) + 1);
      return rc;
    }
  }
  return LODGE_RC_OK;
}

}  // namespace

int PackAndInvokeMethod(const ForwardedCall& call) {
  constexpr const char* kTag = "packAndInvokeMethod";
  AttachFrame frame(kTag, call.log_values);
  if (frame.status() != LODGE_RC_OK) return frame.status();
  Log("(%s) Processing function '%s' with '%d' inputparms and '%d' outputparms", kTag,
      call.function_name, static_cast<int>(call.inputs.size()),
      static_cast<int>(call.outputs.size()));
  return frame.Finish(InvokeInFrame(frame.context(), call));
}

}  // namespace lodgeline
