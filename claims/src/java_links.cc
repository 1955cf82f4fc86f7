#include "java_links.h"

#include <atomic>
#include <string>

#include "attach_frame.h"
#include "diagnostic_log.h"
#include "java_exception.h"
#include "lodgeline/lodgeline.h"

namespace lodgeline {
namespace {

constexpr const char* kPrimaryApiClass = "kvx/kavonline/client/api/LodgelineAPI";
constexpr const char* kFallbackApiClass = "kvx/svpms/client/api/LodgelineAPI";

// String and Vector are boot classes that never unload: linked once, kept for the process.
struct CoreLinks {
  jclass string_class = nullptr;  // global reference
  jmethodID string_ctor = nullptr;
  jmethodID string_get_bytes = nullptr;
  jclass vector_class = nullptr;  // global reference
  jmethodID vector_ctor = nullptr;
  jmethodID vector_size = nullptr;
  jmethodID vector_element_at = nullptr;
};

std::atomic<bool> g_loaded{false};
std::atomic<const char*> g_api_class_name{kPrimaryApiClass};
std::atomic<jmethodID> g_throwable_to_string{nullptr};
std::atomic<bool> g_core_linked{false};
CoreLinks g_core;
ApiLinks g_api;

void CopyCoreLinks(CallContext& context) {
  context.string_class = g_core.string_class;
  context.string_ctor = g_core.string_ctor;
  context.string_get_bytes = g_core.string_get_bytes;
  context.vector_class = g_core.vector_class;
  context.vector_ctor = g_core.vector_ctor;
  context.vector_size = g_core.vector_size;
  context.vector_element_at = g_core.vector_element_at;
}

// Looks the String and Vector members up; logs the first that is missing.
int LookUpCoreLinks(JNIEnv* env, const char* tag, CoreLinks& links) {
  constexpr const char* kString = "java/lang/String";
  constexpr const char* kVector = "java/util/Vector";
  jclass string_class = env->FindClass(kString);
  if (string_class == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s' Class", tag, kString);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  links.string_ctor = env->GetMethodID(string_class, "<init>", "([B)V");
  if (links.string_ctor == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s' Constructor", tag, kString);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  links.string_get_bytes = env->GetMethodID(string_class, "getBytes", "()[B");
  if (links.string_get_bytes == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find %s.getBytes Method", tag, kString);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  jclass vector_class = env->FindClass(kVector);
  if (vector_class == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s' Class", tag, kVector);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  links.vector_ctor = env->GetMethodID(vector_class, "<init>", "()V");
  if (links.vector_ctor == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s' Constructor", tag, kVector);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  links.vector_size = env->GetMethodID(vector_class, "size", "()I");
  if (links.vector_size == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find %s.size Method", tag, kVector);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  links.vector_element_at = env->GetMethodID(vector_class, "elementAt", "(I)Ljava/lang/Object;");
  if (links.vector_element_at == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find %s.elementAt Method", tag, kVector);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  links.string_class = static_cast<jclass>(env->NewGlobalRef(string_class));
  links.vector_class = static_cast<jclass>(env->NewGlobalRef(vector_class));
  env->DeleteLocalRef(string_class);
  env->DeleteLocalRef(vector_class);
  if (links.string_class == nullptr || links.vector_class == nullptr) {
    ReportJavaException(env, tag);
    if (links.string_class != nullptr) env->DeleteGlobalRef(links.string_class);
    if (links.vector_class != nullptr) env->DeleteGlobalRef(links.vector_class);
    links = CoreLinks{};
    Log("(%s) Could not find '%s' Class", tag, kString);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  return LODGE_RC_OK;
}

// Looks up one API member; logs it when missing.
jmethodID ApiMethod(JNIEnv* env, jclass api_class, bool is_static, const char* name,
                    const char* signature, const char* tag) {
  jmethodID method = is_static ? env->GetStaticMethodID(api_class, name, signature)
                               : env->GetMethodID(api_class, name, signature);
  if (method == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s.%s' Method", tag, ApiClassName(), name);
  }
  return method;
}

}  // namespace

bool IsLoaded() { return g_loaded.load(std::memory_order_acquire); }
void SetLoaded(bool loaded) { g_loaded.store(loaded, std::memory_order_release); }
const char* ApiClassName() { return g_api_class_name.load(std::memory_order_relaxed); }
const ApiLinks& Api() { return g_api; }
jmethodID ThrowableToString() { return g_throwable_to_string.load(std::memory_order_acquire); }

int LinkThrowable(JNIEnv* env) {
  constexpr const char* kTag = "lodgeLinkClass_Throwable";
  jclass throwable = env->FindClass("java/lang/Throwable");
  if (throwable == nullptr) {
    ReportJavaException(env, kTag);
    Log("(%s) Could not find 'java.lang.Throwable' Class\n", kTag);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  jmethodID to_string = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
  env->DeleteLocalRef(throwable);
  if (to_string == nullptr) {
    ReportJavaException(env, kTag);
    Log("(%s) Could not find 'java/lang/Throwable.GetMessage' Method", kTag);
    return LODGE_RC_CORE_LINK_FAILED;
  }
  g_throwable_to_string.store(to_string, std::memory_order_release);
  Log("(%s) Loaded sucessfully", kTag);
  return LODGE_RC_OK;
}

int LinkJavaClasses(CallContext& context) {
  constexpr const char* kTag = "lodgeLinkJavaClasses";
  Log("(%s) entering", kTag);
  if (!g_core_linked.load(std::memory_order_acquire)) {
    CoreLinks links;
    int rc = LookUpCoreLinks(context.env, kTag, links);
    if (rc != LODGE_RC_OK) return rc;
    g_core = links;
    g_core_linked.store(true, std::memory_order_release);
  }
  CopyCoreLinks(context);
  Log("(%s) Loaded sucessfully", kTag);
  return LODGE_RC_OK;
}

int LinkLodgelineClass(JNIEnv* env) {
  constexpr const char* kTag = "lodgeLinkClass_Lodgeline";
  Log("(%s) in function", kTag);
  jclass api_class = env->FindClass(ApiClassName());
  if (api_class == nullptr && ApiClassName() != kFallbackApiClass) {
    env->ExceptionClear();  // the fallback name is tried next
    Log("(%s) Could not find '%s' Class", kTag, ApiClassName());
    g_api_class_name.store(kFallbackApiClass, std::memory_order_relaxed);
    api_class = env->FindClass(ApiClassName());
  }
  if (api_class == nullptr) {
    ReportJavaException(env, kTag);
    Log("(%s) Could not find '%s' Class", kTag, ApiClassName());
    return LODGE_RC_API_LINK_FAILED;
  }

  ApiLinks links;
  const std::string instance_signature = std::string("()L") + ApiClassName() + ";";
  links.get_instance =
      ApiMethod(env, api_class, true, "getInstance", instance_signature.c_str(), kTag);
  if (links.get_instance != nullptr) {
    links.create_session = ApiMethod(env, api_class, false, "createSessionLodgeline",
                                     "(Ljava/lang/String;Ljava/lang/String;)I", kTag);
  }
  if (links.create_session != nullptr) {
    links.destroy_session =
        ApiMethod(env, api_class, false, "destroySessionLodgeline", "(II)I", kTag);
  }
  if (links.destroy_session != nullptr) {
    links.unload = ApiMethod(env, api_class, false, "unloadLodgeline", "()I", kTag);
  }
  if (links.unload != nullptr) {
    links.get_version_id =
        ApiMethod(env, api_class, true, "getVersionId", "()Ljava/lang/String;", kTag);
  }
  if (links.get_version_id != nullptr) {
    links.invoke_method =
        ApiMethod(env, api_class, false, "invokeMethod",
                  "(ILjava/lang/String;[Ljava/lang/Object;Ljava/util/Vector;)I", kTag);
  }
  if (links.invoke_method == nullptr) return LODGE_RC_API_LINK_FAILED;
  Log("(%s) methods found ok", kTag);

  jobject local = env->CallStaticObjectMethod(api_class, links.get_instance);
  if (ReportJavaException(env, kTag) || local == nullptr) {
    Log("(%s) Could not create local %s object", kTag, ApiClassName());
    return LODGE_RC_API_LINK_FAILED;
  }
  Log("(%s) Local reference creates Ok", kTag);
  links.instance = env->NewGlobalRef(local);
  links.api_class = static_cast<jclass>(env->NewGlobalRef(api_class));
  if (links.instance == nullptr || links.api_class == nullptr) {
    ReportJavaException(env, kTag);
    if (links.instance != nullptr) env->DeleteGlobalRef(links.instance);
    if (links.api_class != nullptr) env->DeleteGlobalRef(links.api_class);
    Log("(%s) Could not create global %s object", kTag, ApiClassName());
    return LODGE_RC_API_LINK_FAILED;
  }
  g_api = links;
  Log("(%s) Loaded sucessfully", kTag);
  return LODGE_RC_OK;
}

void DropApiInstance(JNIEnv* env) {
  if (g_api.instance != nullptr) env->DeleteGlobalRef(g_api.instance);
  g_api.instance = nullptr;
}

void DropApiLinks(JNIEnv* env) {
  DropApiInstance(env);
  if (g_api.api_class != nullptr) env->DeleteGlobalRef(g_api.api_class);
  g_api = ApiLinks{};
}

}  // namespace lodgeline
