#include "java_args.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <openssl/crypto.h>

namespace vorjni {

namespace {

void Throw(JNIEnv* env, const char* class_name, const char* message) {
  jclass type = env->FindClass(class_name);
  if (type == nullptr) return;  // FindClass left its own exception pending
  env->ThrowNew(type, message);
  env->DeleteLocalRef(type);
}

// Frees a malloc'd buffer on every path.
struct Buffer {
  explicit Buffer(size_t size) : data(static_cast<char*>(std::malloc(size))) {}
  ~Buffer() { std::free(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  char* data;
};

}  // namespace

void ThrowAllocationFailure(JNIEnv* env) {
  Throw(env, "java/lang/Exception", "Failed to allocate memory in native code");
}

void ThrowIllegalArgument(JNIEnv* env, const char* message) {
  Throw(env, "java/lang/IllegalArgumentException", message);
}

JavaText::JavaText(JNIEnv* env, jstring text) : env_(env), text_(text) {
  if (env->ExceptionCheck()) return;  // an earlier argument failed: touch nothing more
  if (text == nullptr) {
    ThrowIllegalArgument(env, "A text argument is null");
    return;
  }
  chars_ = env->GetStringUTFChars(text, nullptr);  // throws OutOfMemoryError on failure
}

JavaText::~JavaText() {
  if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
}

JavaBytes::JavaBytes(JNIEnv* env, jbyteArray array, jint length)
    : env_(env), array_(array), length_(length) {
  if (env->ExceptionCheck()) return;  // an earlier argument failed: touch nothing more
  if (array == nullptr) {
    ThrowIllegalArgument(env, "A byte array argument is null");
    return;
  }
  if (length < 0 || length > env->GetArrayLength(array)) {
    ThrowIllegalArgument(env, "The length lies outside the byte array");
    return;
  }
  data_ = static_cast<unsigned char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (data_ == nullptr) ThrowAllocationFailure(env);
}

JavaBytes::~JavaBytes() { std::free(data_); }

bool JavaBytes::Fill() {
  if (data_ == nullptr) return false;
  if (length_ > 0) {
    env_->GetByteArrayRegion(array_, 0, length_, reinterpret_cast<jbyte*>(data_));
    if (env_->ExceptionCheck()) return false;
  }
  return true;
}

jstring TextAnswer(JNIEnv* env, CopyOut read, VorHandle object) {
  const int length = read(object, nullptr, 0);
  if (length < 1) return nullptr;
  Buffer buffer(static_cast<size_t>(length) + 1);
  if (buffer.data == nullptr) {
    ThrowAllocationFailure(env);
    return nullptr;
  }
  const int copied = read(object, buffer.data, length);
  if (copied < 1) return nullptr;
  buffer.data[copied] = '\0';
  return env->NewStringUTF(buffer.data);
}

jbyteArray BytesAnswer(JNIEnv* env, CopyOut read, VorHandle object) {
  const int length = read(object, nullptr, 0);
  if (length < 1) return nullptr;
  Buffer buffer(static_cast<size_t>(length));
  if (buffer.data == nullptr) {
    ThrowAllocationFailure(env);
    return nullptr;
  }
  const int copied = read(object, buffer.data, length);
  if (copied < 1) return nullptr;
  jbyteArray array = env->NewByteArray(copied);
  if (array == nullptr) return nullptr;  // OutOfMemoryError pending
  env->SetByteArrayRegion(array, 0, copied, reinterpret_cast<const jbyte*>(buffer.data));
  return array;
}

}  // namespace vorjni

namespace {

// A Java host ends with System.exit while other threads may still be running or exiting;
// OpenSSL's exit-time cleanup would then free what an exiting thread's OpenSSL state still
// reaches. The library therefore leaves OpenSSL's memory to the process end. Runs when the
// library is loaded, before the core's first OpenSSL call.
const bool kOpenSslWithoutExitCleanup =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace
