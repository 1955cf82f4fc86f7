/*
 * Moves the client interface between its unloaded and loaded states. Loading brings up the Java
 * runtime, marks the state loaded, then links Throwable, the Java helper classes and the client
 * class, each step in its own attach frame through InFrame. Unloading asks the client to unload,
 * drops its links and closes the log; the runtime stays.
 */
#include "lifecycle.h"

#include "attach_frame.h"
#include "diagnostic_log.h"
#include "java_exception.h"
#include "java_links.h"
#include "java_runtime.h"
#include "lodgeline/lodgeline.h"

namespace lodgeline {
namespace {

// Runs one link step in its own attach frame.
template <typename Work>
int InFrame(const char* tag, AttachFrame::Kind kind, Work work) {
  AttachFrame frame(tag, true, kind);
  // If the frame cannot be opened, the work is skipped and the frame's status becomes the step's
  // result.
  if (frame.status() != LODGE_RC_OK) return frame.status();
  return frame.Finish(work(frame.context()));
}

// Tells the client to unload and drops the links of this load; the step's result.
int CleanUpClient() {
  constexpr const char* kTag = "JVMCleanup";
  AttachFrame frame(kTag);
  if (frame.status() != LODGE_RC_OK) return frame.status();
  JNIEnv* env = frame.env();
  const ApiLinks& api = Api();
  const jint answer = env->CallIntMethod(api.instance, api.unload);
  const bool raised = ReportJavaException(env, kTag);
  int result = LODGE_RC_OK;
  if (raised || answer != 0) {
    Log("(%s) call to unloadLodgeline failed: %d", kTag, static_cast<int>(answer));
    // A non-zero client answer is passed through as the result. An exception with a zero answer
    // becomes LODGE_RC_INTERNAL.
    result = answer != 0 ? answer : LODGE_RC_INTERNAL;
  }
  // The instance is dropped whatever the client answered: the next load obtains a new one.
  DropApiLinks(env);
  return frame.Finish(result);
}

}  // namespace

int LoadLodgeline() {
  constexpr const char* kTag = "loadLodgeline";
  Log("----  (%s)  ----", kTag);
  if (IsLoaded()) {
    Log("(loadLodgeline) Load of lodgeline previously performed rc: %d", LODGE_RC_ALREADY_LOADED);
    return LODGE_RC_ALREADY_LOADED;
  }
  int rc = JavaRuntime::Instance().Init();
  if (rc != LODGE_RC_OK) {
    Log("(JVMInit) failed: %d", rc);
    return rc;
  }
  // The state is marked loaded as soon as the runtime exists. Each failing link step below clears
  // the flag again, so a failed load can be retried from the start.
  SetLoaded(true);

  rc = InFrame("lodgeLinkClass_Throwable", AttachFrame::Kind::kInlined,
               [](CallContext& context) { return LinkThrowable(context.env); });
  if (rc != LODGE_RC_OK) {
    Log("(LinkClass_Throwable) failed: %d", rc);
    SetLoaded(false);
    return rc;
  }
  rc = InFrame("lodgeLinkJavaClasses", AttachFrame::Kind::kCall,
               [](CallContext& context) { return LinkJavaClasses(context); });
  if (rc != LODGE_RC_OK) {
    Log("(LinkClass_String) failed: %d", rc);
    SetLoaded(false);
    return rc;
  }
  rc = InFrame("lodgeLinkClass_Lodgeline", AttachFrame::Kind::kCall,
               [](CallContext& context) { return LinkLodgelineClass(context.env); });
  if (rc != LODGE_RC_OK) {
    Log("(lodgeLinkClass_Lodgeline) failed: %d", rc);
    SetLoaded(false);
    return rc;
  }
  Log("(%s) Successful", kTag);
  return LODGE_RC_OK;
}

int UnloadLodgeline() {
  constexpr const char* kTag = "unloadLodgeline";
  Log("----  (%s)  ----", kTag);
  if (!IsLoaded()) {
    Log("(%s) loadLodgeline has not been called.", kTag);
    return LODGE_RC_NOT_LOADED;
  }
  const int result = CleanUpClient();
  // The state is cleared and success returned even when the client's cleanup failed. The cleanup
  // result only decides whether the success line is logged, before the log is closed.
  SetLoaded(false);
  if (result == LODGE_RC_OK) Log("(%s) Successful", kTag);
  CloseLog();
  return LODGE_RC_OK;
}

int CountJVMs(int* count) {
  constexpr const char* kTag = "lodgeCountJVMs";
  Log("----  (%s)  ----", kTag);
  if (count == nullptr) {
    Log("(%s) no place for the count given", kTag);
    return LODGE_RC_INTERNAL;
  }
  return CountJavaRuntimes(count);
}

}  // namespace lodgeline
