// Reporting of Java exceptions: after every call into Java that can raise.
#ifndef LODGELINE_JAVA_EXCEPTION_H_
#define LODGELINE_JAVA_EXCEPTION_H_

#include <jni.h>

namespace lodgeline {

// When an exception is pending: logs it (with `step` and the API class name), lets the
// runtime print it to its error stream, clears it and returns true. Otherwise false.
bool ReportJavaException(JNIEnv* env, const char* step);

}  // namespace lodgeline

#endif  // LODGELINE_JAVA_EXCEPTION_H_
