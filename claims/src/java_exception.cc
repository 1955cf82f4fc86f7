/*
 * Reports a Java exception pending after a JNI step: logs the step, lets the runtime describe the
 * exception and clears it. Once ThrowableToString() is linked, it also logs the throwable's
 * toString text. The exception is cleared before toString runs, because JNI allows only
 * exception-handling calls while one is pending.
 */
#include "java_exception.h"

#include "diagnostic_log.h"
#include "java_links.h"

namespace lodgeline {
namespace {

constexpr const char* kTag = "javaException";

}  // namespace

bool ReportJavaException(JNIEnv* env, const char* step) {
  if (env == nullptr || !env->ExceptionCheck()) return false;
  // The local reference outlives ExceptionClear so toString can still be called on it; it is
  // deleted at the end.
  jthrowable exception = env->ExceptionOccurred();
  Log("(%s) Exception Occured in function: '%s'", kTag, step);
  env->ExceptionDescribe();  // prints to the runtime's error stream
  env->ExceptionClear();
  jmethodID to_string = ThrowableToString();
  if (exception != nullptr && to_string != nullptr) {
    auto text = static_cast<jstring>(env->CallObjectMethod(exception, to_string));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();  // a failing toString is not reported again
    } else if (text != nullptr) {
      const char* chars = env->GetStringUTFChars(text, nullptr);
      if (chars != nullptr) {
        // %.1900s caps the logged exception text at 1900 characters.
        Log("(%s) Function: '%s' Java Exception: Class='%s'.  %.1900s ", kTag, step, ApiClassName(),
            chars);
        env->ReleaseStringUTFChars(text, chars);
      } else {
        env->ExceptionClear();
      }
      env->DeleteLocalRef(text);
    }
  }
  if (exception != nullptr) env->DeleteLocalRef(exception);
  return true;
}

}  // namespace lodgeline
