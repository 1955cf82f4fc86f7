/*
 * Links the Java classes and method IDs the bridge calls and holds them in process-wide state.
 * LinkThrowable stores Throwable.toString for ReportJavaException. LinkJavaClasses looks up String
 * and Vector once per process, guarded by g_core_linked, and copies them into each CallContext.
 * LinkLodgelineClass finds the API class (primary name, then fallback), its six methods and a
 * global reference to its getInstance result, all stored in g_api. DropApiInstance and
 * DropApiLinks release those global references again.
 */
#include "java_links.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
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
  // Defaults to true; LinkJavaClasses overwrites it with DefaultCharsetIsUtf8 before the links are
  // published.
  bool utf8_texts = true;
};

std::atomic<bool> g_loaded{false};
std::atomic<const char*> g_api_class_name{kPrimaryApiClass};
std::atomic<jmethodID> g_throwable_to_string{nullptr};
// g_core is fully written before this flag is stored with release; readers acquire the flag first,
// so a reader that sees true sees complete links.
std::atomic<bool> g_core_linked{false};
CoreLinks g_core;
// Written only by LinkLodgelineClass after every step succeeded, and reset by DropApiLinks.
ApiLinks g_api;

// Each call gets its own copy, so later work reads the links from the context rather than the
// globals.
void CopyCoreLinks(CallContext& context) {
  context.string_class = g_core.string_class;
  context.string_ctor = g_core.string_ctor;
  context.string_get_bytes = g_core.string_get_bytes;
  context.vector_class = g_core.vector_class;
  context.vector_ctor = g_core.vector_ctor;
  context.vector_size = g_core.vector_size;
  context.vector_element_at = g_core.vector_element_at;
  context.utf8_texts = g_core.utf8_texts;
}

// True unless the runtime's default character set is known to be something other than UTF-8
// (a site may choose another one with -Dfile.encoding=). Leaves no exception pending.
bool DefaultCharsetIsUtf8(JNIEnv* env) {
  // Starts true so that any failed lookup or call below keeps the UTF-8 assumption.
  bool utf8 = true;
  jclass charset = env->FindClass("java/nio/charset/Charset");
  if (charset == nullptr) {
    env->ExceptionClear();
    return utf8;
  }
  jmethodID default_charset =
      env->GetStaticMethodID(charset, "defaultCharset", "()Ljava/nio/charset/Charset;");
  // No JNI call while a lookup's NoSuchMethodError is pending.
  jmethodID name = default_charset != nullptr && !env->ExceptionCheck()
                       ? env->GetMethodID(charset, "name", "()Ljava/lang/String;")
                       : nullptr;
  jobject current = nullptr;
  if (default_charset != nullptr && name != nullptr) {
    current = env->CallStaticObjectMethod(charset, default_charset);
  }
  jobject text = nullptr;
  // Each step runs only if the previous one produced a value and raised nothing.
  if (current != nullptr && !env->ExceptionCheck()) text = env->CallObjectMethod(current, name);
  if (text != nullptr && !env->ExceptionCheck()) {
    const char* chars = env->GetStringUTFChars(static_cast<jstring>(text), nullptr);
    if (chars != nullptr) {
      // The name must match "UTF-8" exactly; any other name gives false.
      utf8 = std::strcmp(chars, "UTF-8") == 0;
      env->ReleaseStringUTFChars(static_cast<jstring>(text), chars);
    }
  }
  // One clear covers every path above that stopped on an exception, so the caller never finds one
  // pending.
  env->ExceptionClear();
  if (text != nullptr) env->DeleteLocalRef(text);
  if (current != nullptr) env->DeleteLocalRef(current);
  env->DeleteLocalRef(charset);
  return utf8;
}

struct MemberLookup {
  // Points at the field that receives the looked-up ID, so one initializer list fills several link
  // fields.
  jmethodID* slot;
  const char* name;
  const char* signature;
};

// Finds a class and its instance methods; logs the first that is missing. Returns a global
// reference to the class, or nullptr.
jclass LookUpClass(JNIEnv* env, const char* tag, const char* class_name,
                   std::initializer_list<MemberLookup> members) {
  jclass local = env->FindClass(class_name);
  if (local == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s' Class", tag, class_name);
    return nullptr;
  }
  // Members are looked up in list order; the first missing one is reported and logged, and the
  // rest are not tried.
  for (const MemberLookup& member : members) {
    *member.slot = env->GetMethodID(local, member.name, member.signature);
    if (*member.slot != nullptr) continue;
    ReportJavaException(env, tag);
    if (std::strcmp(member.name, "<init>") == 0) {
      Log("(%s) Could not find '%s' Constructor", tag, class_name);
    } else {
      Log("(%s) Could not find %s.%s Method", tag, class_name, member.name);
    }
    env->DeleteLocalRef(local);
    return nullptr;
  }
  // A global reference keeps the class valid across calls and threads; the local reference is
  // deleted either way.
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (global == nullptr) {
    ReportJavaException(env, tag);
    Log("(%s) Could not find '%s' Class", tag, class_name);
  }
  return global;
}

// Looks the String and Vector members up; logs the first that is missing.
int LookUpCoreLinks(JNIEnv* env, const char* tag, CoreLinks& links) {
  // String is linked before Vector.
  links.string_class = LookUpClass(
      env, tag, "java/lang/String",
      {{&links.string_ctor, "<init>", "([B)V"}, {&links.string_get_bytes, "getBytes", "()[B"}});
  if (links.string_class == nullptr) return LODGE_RC_CORE_LINK_FAILED;
  links.vector_class =
      LookUpClass(env, tag, "java/util/Vector",
                  {{&links.vector_ctor, "<init>", "()V"},
                   {&links.vector_size, "size", "()I"},
                   {&links.vector_element_at, "elementAt", "(I)Ljava/lang/Object;"}});
  // If Vector fails, the String global reference is released and every field is reset, so no
  // partial set survives.
  if (links.vector_class == nullptr) {
    env->DeleteGlobalRef(links.string_class);
    links = CoreLinks{};
    return LODGE_RC_CORE_LINK_FAILED;
  }
  return LODGE_RC_OK;
}

// Looks up one API member; logs it when missing.
jmethodID ApiMethod(JNIEnv* env, jclass api_class, bool is_static, const char* name,
                    const char* signature, const char* tag) {
  // Static and instance method IDs come from different JNI lookups, so is_static selects which one
  // is used.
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
// Acquire pairs with the release in LinkThrowable, so a caller sees nullptr until the ID is
// stored.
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
  // Stored only after a successful lookup; on failure the previous value stays.
  g_throwable_to_string.store(to_string, std::memory_order_release);
  Log("(%s) Loaded sucessfully", kTag);
  return LODGE_RC_OK;
}

int LinkJavaClasses(CallContext& context) {
  constexpr const char* kTag = "lodgeLinkJavaClasses";
  Log("(%s) entering", kTag);
  // Only the first successful call looks anything up. A failure stores nothing, so the next call
  // tries again.
  if (!g_core_linked.load(std::memory_order_acquire)) {
    CoreLinks links;
    int rc = LookUpCoreLinks(context.env, kTag, links);
    if (rc != LODGE_RC_OK) return rc;
    // The charset is checked only after both classes were found.
    links.utf8_texts = DefaultCharsetIsUtf8(context.env);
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
  // The names are compared as pointers: the fallback is tried only while the stored name is still
  // the primary. Once switched, a failed lookup goes straight to the error path, and the switch
  // lasts for the process.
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
  // The getInstance return type is built from the class name in use, so the signature matches
  // whichever class was found.
  const std::string instance_signature = std::string("()L") + ApiClassName() + ";";
  links.get_instance =
      ApiMethod(env, api_class, true, "getInstance", instance_signature.c_str(), kTag);
  // Each lookup runs only if the previous one succeeded. Only the first missing method is
  // reported, and its pending error is cleared before any further JNI call. A single null test on
  // invoke_method then covers all six.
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

  // getInstance is called only once all six methods are found; a pending exception or a null
  // result both count as failure.
  jobject local = env->CallStaticObjectMethod(api_class, links.get_instance);
  if (ReportJavaException(env, kTag) || local == nullptr) {
    Log("(%s) Could not create local %s object", kTag, ApiClassName());
    return LODGE_RC_API_LINK_FAILED;
  }
  Log("(%s) Local reference creates Ok", kTag);
  links.instance = env->NewGlobalRef(local);
  links.api_class = static_cast<jclass>(env->NewGlobalRef(api_class));
  // Both references are needed. If only one was made, it is released so that g_api stays
  // untouched.
  if (links.instance == nullptr || links.api_class == nullptr) {
    ReportJavaException(env, kTag);
    if (links.instance != nullptr) env->DeleteGlobalRef(links.instance);
    if (links.api_class != nullptr) env->DeleteGlobalRef(links.api_class);
    Log("(%s) Could not create global %s object", kTag, ApiClassName());
    return LODGE_RC_API_LINK_FAILED;
  }
  // g_api is written only here, after every step succeeded.
  g_api = links;
  Log("(%s) Loaded sucessfully", kTag);
  return LODGE_RC_OK;
}

// Keeps the class reference and method IDs; the null check and reset make repeated calls harmless.
void DropApiInstance(JNIEnv* env) {
  if (g_api.instance != nullptr) env->DeleteGlobalRef(g_api.instance);
  g_api.instance = nullptr;
}

void DropApiLinks(JNIEnv* env) {
  DropApiInstance(env);
  if (g_api.api_class != nullptr) env->DeleteGlobalRef(g_api.api_class);
  // Resetting also clears the method IDs, so Api() holds no links until the next successful
  // LinkLodgelineClass.
  g_api = ApiLinks{};
}

}  // namespace lodgeline
