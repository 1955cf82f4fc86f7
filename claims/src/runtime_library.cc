/*
 * Loads the Java runtime library once per process and keeps its creation entry points. Initialise
 * uses double-checked locking: the acquire read of loaded_ lets later callers skip the mutex. The
 * release store comes only after both function pointers and the path are written, so a reader that
 * sees loaded() true also sees them.
 */
#include "runtime_library.h"

#include <string>

#include "diagnostic_log.h"
#include "lodgeline/lodgeline.h"
#include "platform/dynamic_library.h"
#include "runtime_locator.h"

namespace lodgeline {

RuntimeLibrary& RuntimeLibrary::Instance() {
  // The instance sits on the heap and is never deleted, so it is not destroyed while the process
  // exits.
  static RuntimeLibrary* instance = new RuntimeLibrary;  // lives as long as the runtime does
  return *instance;
}

int RuntimeLibrary::Initialise(const char* tag) {
  if (loaded()) return LODGE_RC_OK;
  std::lock_guard<std::mutex> lock(mutex_);
  // The check is repeated under the lock because another thread may have finished loading while
  // this one waited.
  if (loaded()) return LODGE_RC_OK;

  std::optional<std::string> path = LocateRuntimeLibrary(tag);
  if (!path) return LODGE_RC_INTERNAL;

  Log("(%s) JVM loadlibrary: %s", tag, path->c_str());
  std::string error;
  vor::platform::DynamicLibrary library = vor::platform::DynamicLibrary::Open(*path, &error);
  if (!library.loaded()) {
    Log("(%s) load of JVM library failed", tag);
    Log("(%s) %s", tag, error.c_str());
    return LODGE_RC_INTERNAL;
  }
  Log("(%s) Load of library ok", tag);

  // Looked up and checked, never called: its presence tells a runtime from another library.
  auto default_args = library.Function<GetDefaultJavaVMInitArgsFn>("JNI_GetDefaultJavaVMInitArgs");
  if (default_args == nullptr) {
    Log("(%s) GetProcAddress of JNI_GETDefaultJavaVMInitArgs failed", tag);
    return LODGE_RC_INTERNAL;  // `library` closes itself
  }
  auto create = library.Function<CreateJavaVMFn>("JNI_CreateJavaVM");
  if (create == nullptr) {
    Log("(%s) GetProcAddress of JNI_CreateJavaVM failed", tag);
    return LODGE_RC_INTERNAL;
  }
  auto created = library.Function<GetCreatedJavaVMsFn>("JNI_GetCreatedJavaVMs");
  if (created == nullptr) {
    Log("(%s) GetProcAddress of JNI_GetCreatedJavaVMs failed", tag);
    return LODGE_RC_INTERNAL;
  }
  Log("(%s) Retrieved JVM library addresses OK", tag);
  create_java_vm_ = create;
  get_created_java_vms_ = created;
  path_ = *path;
  // Release keeps the library open after `library` goes out of scope; every earlier return lets it
  // close.
  library.Release();  // the runtime stays in the process
  loaded_.store(true, std::memory_order_release);
  return LODGE_RC_OK;
}

}  // namespace lodgeline
