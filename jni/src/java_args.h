// Argument and answer conversions of the Java native methods (libVorJNI.so).
//
// Contracts shared by every native method:
// - A handle travels whole in a Java long (the object's address on 64-bit builds); 0 is null.
//   Garbage or stale values are caught by the library's handle check and answer a failed result.
// - JavaText holds the modified UTF-8 bytes of a Java String for one call. A null String makes
//   the conversion fail (the library is then not called and the method answers 0).
// - JavaBytes copies the first `length` bytes of a byte[] into a native buffer of exactly that
//   size (at least one byte is allocated so an empty input still has a buffer). A length that
//   is negative or beyond the array's length (or a null array) throws
//   java.lang.IllegalArgumentException and no byte is read; a failed allocation throws
//   java.lang.Exception "Failed to allocate memory in native code".
// - Nothing here throws a C++ exception; every failure is a pending Java exception plus an
//   `ok()` of false, after which the method returns 0 without calling the library.
#ifndef VOR_JNI_JAVA_ARGS_H_
#define VOR_JNI_JAVA_ARGS_H_

#include <jni.h>

#include <cstdint>

#include "vor/vor.h"

namespace vorjni {

inline VorHandle In(jlong handle) {
  return reinterpret_cast<VorHandle>(static_cast<intptr_t>(handle));
}
inline jlong Out(VorHandle handle) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(handle));
}

// Throws java.lang.Exception "Failed to allocate memory in native code".
void ThrowAllocationFailure(JNIEnv* env);
// Throws java.lang.IllegalArgumentException with `message`.
void ThrowIllegalArgument(JNIEnv* env, const char* message);

class JavaText {
 public:
  JavaText(JNIEnv* env, jstring text);
  ~JavaText();
  JavaText(const JavaText&) = delete;
  JavaText& operator=(const JavaText&) = delete;

  bool ok() const { return chars_ != nullptr; }
  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring text_;
  const char* chars_ = nullptr;
};

class JavaBytes {
 public:
  // Allocates the buffer only; Fill copies the array's bytes into it. Kept apart so that a
  // method with two byte arguments allocates both buffers before reading either array.
  JavaBytes(JNIEnv* env, jbyteArray array, jint length);
  ~JavaBytes();
  JavaBytes(const JavaBytes&) = delete;
  JavaBytes& operator=(const JavaBytes&) = delete;

  // False (and nothing read) when the buffer could not be allocated or the array could not be
  // read; a Java exception is then pending.
  bool Fill();
  bool ok() const { return data_ != nullptr; }
  const unsigned char* data() const { return data_; }
  int length() const { return length_; }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jint length_;
  unsigned char* data_ = nullptr;
};

// The library's copy-out calls (VorGetName, VorGetMessageText, VorGetValue).
using CopyOut = int (*)(VorHandle, char*, int);

// Reads a text with the library's length protocol: `read(object, nullptr, 0)` answers the
// length, then `read(object, buffer, length)` copies it. A length below 1 answers null; a failed
// allocation throws (and answers null).
jstring TextAnswer(JNIEnv* env, CopyOut read, VorHandle object);
// The same for bytes: a new byte[] of the value, or null when it is empty or the handle fails.
jbyteArray BytesAnswer(JNIEnv* env, CopyOut read, VorHandle object);

}  // namespace vorjni

#endif  // VOR_JNI_JAVA_ARGS_H_
