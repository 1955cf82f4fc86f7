// The Java runtime library of the process and its three invocation entry points.
//
// Loaded on first use (loadLodgeline or lodgeCountJVMs) and, once every entry point was found,
// kept loaded for the life of the process: a Java runtime cannot leave a process. A failed
// attempt leaves nothing loaded, so a later call (with other settings) may try again.
//
// Threads: Initialise() is meant for loadLodgeline/lodgeCountJVMs, which hosts do not run
// concurrently with a load; once it has succeeded, the entry points are read-only.
#ifndef LODGELINE_RUNTIME_LIBRARY_H_
#define LODGELINE_RUNTIME_LIBRARY_H_

#include <jni.h>

#include <atomic>
#include <mutex>
#include <string>

namespace lodgeline {

using CreateJavaVMFn = jint(JNICALL*)(JavaVM**, void**, void*);
using GetCreatedJavaVMsFn = jint(JNICALL*)(JavaVM**, jsize, jsize*);
using GetDefaultJavaVMInitArgsFn = jint(JNICALL*)(void*);

class RuntimeLibrary {
 public:
  static RuntimeLibrary& Instance();

  // Finds and loads the library and its entry points; 0, or 1998 after the failing step's log
  // line. `tag` names the calling step in the log.
  int Initialise(const char* tag);

  bool loaded() const { return loaded_.load(std::memory_order_acquire); }
  // Valid only once Initialise() returned 0.
  CreateJavaVMFn create_java_vm() const { return create_java_vm_; }
  GetCreatedJavaVMsFn get_created_java_vms() const { return get_created_java_vms_; }
  // The path the library was loaded from.
  const std::string& path() const { return path_; }

 private:
  RuntimeLibrary() = default;

  std::mutex mutex_;
  std::atomic<bool> loaded_{false};
  CreateJavaVMFn create_java_vm_ = nullptr;
  GetCreatedJavaVMsFn get_created_java_vms_ = nullptr;
  std::string path_;
};

}  // namespace lodgeline

#endif  // LODGELINE_RUNTIME_LIBRARY_H_
