// The one Java runtime of the process: created by the first successful load, found again by
// every later load, never destroyed.
#ifndef LODGELINE_JAVA_RUNTIME_H_
#define LODGELINE_JAVA_RUNTIME_H_

#include <jni.h>

#include <atomic>

namespace lodgeline {

class JavaRuntime {
 public:
  static JavaRuntime& Instance();

  // Loads the runtime library, builds the options and creates the runtime, or obtains the one
  // that exists. 0, 1011 (no runtime library) or 1001 (no runtime). Options known to stop the
  // runtime (OptionThatStopsTheRuntime) are refused before creation. After one failed
  // creation no other is attempted in the process (the runtime library would abort it): later
  // calls answer 1001 with a log line, unless a runtime exists by then.
  int Init();

  // The runtime, or nullptr before the first successful Init().
  JavaVM* vm() const { return vm_.load(std::memory_order_acquire); }

 private:
  JavaRuntime() = default;
  // The runtime this library or the host made earlier, or nullptr (no log lines).
  JavaVM* ExistingRuntime();
  // Obtains a runtime that already exists in the process; 0 or 1998.
  int GetCreated(JavaVM** vm);

  std::atomic<JavaVM*> vm_{nullptr};
  std::atomic<bool> creation_failed_{false};
};

// Number of Java runtimes in the process (loads the runtime library when needed); 0 or 1998.
int CountJavaRuntimes(int* count);

}  // namespace lodgeline

#endif  // LODGELINE_JAVA_RUNTIME_H_
