#include "attach_frame.h"

#include "diagnostic_log.h"
#include "java_exception.h"
#include "java_links.h"
#include "java_runtime.h"
#include "lodgeline/lodgeline.h"

namespace lodgeline {
namespace {

// Room for the local references one call makes (the runtime grows it when needed).
constexpr jint kLocalFrameCapacity = 32;

}  // namespace

AttachFrame::AttachFrame(const char* tag, bool log_values, Kind kind) : tag_(tag), kind_(kind) {
  context_.log_values = log_values;
  const bool inlined = kind_ == Kind::kInlined;
  Log(inlined ? "(%s) In **INLINED** JNIATTACH()" : "(%s) In JNIATTACH()", tag_);
  JavaVM* vm = JavaRuntime::Instance().vm();
  if ((!inlined && !IsLoaded()) || vm == nullptr) {
    Log("(%s) loadLodgeline has not been called.", tag_);
    status_ = LODGE_RC_NOT_LOADED;
    return;
  }
  JNIEnv* env = nullptr;
  jint state = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
  if (state == JNI_EDETACHED) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
      Log("(%s) Attach Thread Failed", tag_);
      status_ = LODGE_RC_ATTACH_FAILED;
      return;
    }
    attached_here_ = true;
  } else if (state != JNI_OK) {
    Log("(%s) Attach Thread Failed", tag_);
    status_ = LODGE_RC_ATTACH_FAILED;
    return;
  } else if (env->ExceptionCheck()) {
    // The host's own exception: set aside so that this call neither runs JNI with it pending
    // nor clears it and reports it as its own; thrown again when the frame finishes.
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    host_exception_ = static_cast<jthrowable>(env->NewGlobalRef(pending));
    env->DeleteLocalRef(pending);
    Log("(%s) Java exception pending on the calling thread: set aside for this call", tag_);
  }
  if (env->PushLocalFrame(kLocalFrameCapacity) != JNI_OK) {
    ReportJavaException(env, tag_);
    Log("(%s) Attach Thread Failed", tag_);
    RestoreHostException(env);
    if (attached_here_) vm->DetachCurrentThread();
    status_ = LODGE_RC_ATTACH_FAILED;
    return;
  }
  context_.env = env;
  finished_ = false;
  if (!inlined) LinkJavaClasses(context_);
  Log(inlined ? "(%s) Finished **INLINED** JNIATTACH()" : "(%s) Finished JNIATTACH()", tag_);
}

AttachFrame::~AttachFrame() {
  if (!finished_) Finish(LODGE_RC_OK);
}

int AttachFrame::Finish(int result) {
  if (finished_) return result;
  finished_ = true;
  Log("(%s) In JNIDETACH()", tag_);
  JNIEnv* env = context_.env;
  ReportJavaException(env, tag_);  // nothing of this call's own may reach the host
  env->PopLocalFrame(nullptr);
  RestoreHostException(env);
  context_ = CallContext{};
  if (attached_here_ && JavaRuntime::Instance().vm()->DetachCurrentThread() != JNI_OK) {
    Log("(%s) Detach Thread Failed", tag_);
    return LODGE_RC_ATTACH_FAILED;
  }
  Log("(%s) Finished JNIDETACH()", tag_);
  return result;
}

void AttachFrame::RestoreHostException(JNIEnv* env) {
  if (host_exception_ == nullptr) return;
  env->Throw(host_exception_);
  env->DeleteGlobalRef(host_exception_);
  host_exception_ = nullptr;
}

}  // namespace lodgeline
