// The Java classes and members the bridge needs, linked at load time, and the process-wide
// load state.
//
// Process-wide state is written only by loadLodgeline/unloadLodgeline (which hosts do not run
// concurrently with other calls) and read by every call afterwards; the loaded flag is the
// release/acquire point between them. Class references are global references so that they
// stay valid across calls and threads.
#ifndef LODGELINE_JAVA_LINKS_H_
#define LODGELINE_JAVA_LINKS_H_

#include <jni.h>

namespace lodgeline {

struct CallContext;

// The client API class, its six members and its instance.
struct ApiLinks {
  jclass api_class = nullptr;  // global reference
  jmethodID get_instance = nullptr;
  jmethodID create_session = nullptr;
  jmethodID destroy_session = nullptr;
  jmethodID unload = nullptr;
  jmethodID get_version_id = nullptr;
  jmethodID invoke_method = nullptr;
  jobject instance = nullptr;  // global reference
};

// Loaded flag: true between a successful load and the next unload.
bool IsLoaded();
void SetLoaded(bool loaded);

// Name of the client API class in use ("kvx/kavonline/client/api/LodgelineAPI", or the
// fallback name once the first was not found; kept for the rest of the process).
const char* ApiClassName();

// The links of the current load (valid while IsLoaded()).
const ApiLinks& Api();

// Throwable.toString, or nullptr when not linked.
jmethodID ThrowableToString();

// Link steps; each returns 0 or its failure code after its log lines.
int LinkThrowable(JNIEnv* env);             // 1013
int LinkJavaClasses(CallContext& context);  // 1013; fills the String/Vector members
int LinkLodgelineClass(JNIEnv* env);        // 1014
// Releases the API class and instance references of the current load.
void DropApiLinks(JNIEnv* env);
// Releases only the instance reference.
void DropApiInstance(JNIEnv* env);

}  // namespace lodgeline

#endif  // LODGELINE_JAVA_LINKS_H_
