#include "java_runtime.h"

#include <optional>
#include <string>
#include <vector>

#include "diagnostic_log.h"
#include "java_exception.h"
#include "jvm_options.h"
#include "lodgeline/lodgeline.h"
#include "runtime_library.h"

namespace lodgeline {
namespace {

constexpr const char* kInitTag = "JVMInit";

// Asks the runtime library (loading it when needed) for the runtimes of the process, with room
// for `capacity`; logs the count. 0 or 1998.
int QueryCreatedRuntimes(const char* tag, JavaVM** vms, jsize capacity, jsize* count) {
  RuntimeLibrary& library = RuntimeLibrary::Instance();
  if (library.Initialise("InitialiseFunctionPointers") != LODGE_RC_OK) return LODGE_RC_INTERNAL;
  const jint answer = library.get_created_java_vms()(vms, capacity, count);
  if (answer < 0) {
    Log("(%s) Error on call to JNI_GetCreatedJavaVMs - result: %d", tag, answer);
    return LODGE_RC_INTERNAL;
  }
  Log("(%s) JVM count: %d", tag, *count);
  return LODGE_RC_OK;
}

}  // namespace

JavaRuntime& JavaRuntime::Instance() {
  static JavaRuntime* instance = new JavaRuntime;  // the runtime never leaves the process
  return *instance;
}

int JavaRuntime::GetCreated(JavaVM** vm) {
  constexpr const char* kTag = "getCreatedJVM";
  Log("(%s) attempting conection", kTag);
  jsize count = 0;
  if (QueryCreatedRuntimes(kTag, vm, 1, &count) != LODGE_RC_OK) return LODGE_RC_INTERNAL;
  return count > 0 ? LODGE_RC_OK : LODGE_RC_INTERNAL;
}

JavaVM* JavaRuntime::ExistingRuntime() {
  if (JavaVM* known = vm()) return known;
  JavaVM* found = nullptr;
  jsize count = 0;
  if (RuntimeLibrary::Instance().get_created_java_vms()(&found, 1, &count) == JNI_OK && count > 0) {
    return found;
  }
  return nullptr;
}

int JavaRuntime::Init() {
  Log("(%s) Processing JVM 1.2 or latter", kInitTag);
  RuntimeLibrary& library = RuntimeLibrary::Instance();
  if (library.Initialise("InitialiseFunctionPointers") != LODGE_RC_OK) {
    return LODGE_RC_NO_RUNTIME;
  }

  std::vector<std::string> options = BuildJvmOptions(kInitTag, library.path());
  if (options.size() > kMaxJvmOptions) options.resize(kMaxJvmOptions);
  std::vector<JavaVMOption> java_options(options.size());
  Log("(%s) Number of JVM Options for createJavaVM: %d", kInitTag,
      static_cast<int>(options.size()));
  for (size_t i = 0; i < options.size(); ++i) {
    java_options[i].optionString = options[i].data();
    java_options[i].extraInfo = nullptr;
    Log("(%s) Parameter %d=%s", kInitTag, static_cast<int>(i), options[i].c_str());
  }
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_2;
  args.nOptions = static_cast<jint>(java_options.size());
  args.options = java_options.data();
  args.ignoreUnrecognized = JNI_TRUE;

  // A runtime that already exists is obtained, never created again: asking the runtime
  // library to create a second one is refused, and current runtimes then also stop reporting
  // the existing one through JNI_GetCreatedJavaVMs.
  JavaVM* const existing = ExistingRuntime();
  JavaVM* vm = nullptr;
  bool reused = false;
  if (existing != nullptr) {
    Log("(%s) call getCreatedJVM", kInitTag);
    if (GetCreated(&vm) != LODGE_RC_OK || vm == nullptr) vm = existing;
    reused = true;
    Log("(%s) Obtained pointer to create JVM", kInitTag);
  } else if (creation_failed_.load(std::memory_order_acquire)) {
    // The runtime library aborts the process when asked to create a runtime after a failed
    // creation: the failure stands for the rest of the process.
    Log("(%s) creation of the JVM failed earlier in this process; not attempted again", kInitTag);
    return LODGE_RC_ATTACH_FAILED;
  } else if (std::optional<std::string> reason = OptionThatStopsTheRuntime(options)) {
    Log("(%s) JVM not created: option %s", kInitTag, reason->c_str());
    return LODGE_RC_ATTACH_FAILED;
  } else {
    Log("(%s) About to attempt create of JVM", kInitTag);
    JNIEnv* created_env = nullptr;
    jint created = library.create_java_vm()(&vm, reinterpret_cast<void**>(&created_env), &args);
    Log("(%s) JVM create result: %d", kInitTag, created);
    if (created != JNI_OK) {
      creation_failed_.store(true, std::memory_order_release);
      vm = nullptr;
      Log("(%s) call getCreatedJVM", kInitTag);
      if (GetCreated(&vm) == LODGE_RC_OK && vm != nullptr) {
        Log("(%s) Obtained pointer to create JVM", kInitTag);
        reused = true;
      } else {
        vm = nullptr;
      }
    }
  }
  if (vm == nullptr) return LODGE_RC_ATTACH_FAILED;
  vm_.store(vm, std::memory_order_release);

  // Creation attached this thread; a reused runtime may or may not know it yet. Either way a
  // thread that was attached before the load stays attached.
  JNIEnv* env = nullptr;
  bool attached_before = false;
  if (reused) {
    attached_before = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_OK;
  }
  if (!attached_before &&
      vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
    Log("(%s) Attach Thread Failed", kInitTag);
    return LODGE_RC_ATTACH_FAILED;
  }
  if (!attached_before && vm->DetachCurrentThread() != JNI_OK) {
    Log("(%s) Couldn't detach current thread from JVM", kInitTag);
    return LODGE_RC_ATTACH_FAILED;
  }
  Log("(%s) Returning with success", kInitTag);
  return LODGE_RC_OK;
}

int CountJavaRuntimes(int* count) {
  JavaVM* vms[10];
  jsize found = 0;
  const int rc = QueryCreatedRuntimes("countJVMs", vms, 10, &found);
  if (rc == LODGE_RC_OK) *count = found;
  return rc;
}

}  // namespace lodgeline
