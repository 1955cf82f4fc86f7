// One forwarded call (two short inputs, one output) through the claims interface, against the
// floor: the same invokeMethod called directly through JNI from an attached thread, making the
// same strings, array and vector and copying the answer out the same way.
//
// Reported as ratios against that floor, measured in the same run: the interface from an
// attached thread with the log on and with it off, and from a thread that is not attached
// (each call then attaches and detaches it). The log is on first: once the log variable is
// gone the interface keeps its log off for the rest of the process.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jni.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "lodgeline/lodgeline.h"

namespace {

constexpr const char* kBaseline = "DirectInvokeMethod";
constexpr const char* kLogOn = "Interface/LogOn/AttachedThread";
constexpr const char* kLogOff = "Interface/LogOff/AttachedThread";
constexpr const char* kLogOffDetached = "Interface/LogOff/DetachedThread";

struct Client {
  JavaVM* vm = nullptr;
  jobject instance = nullptr;  // global
  jmethodID invoke = nullptr;
  jclass string_class = nullptr;  // global
  jmethodID string_ctor = nullptr;
  jmethodID get_bytes = nullptr;
  jclass vector_class = nullptr;  // global
  jmethodID vector_ctor = nullptr;
  jmethodID vector_size = nullptr;
  jmethodID element_at = nullptr;
  int session = 0;
  std::string log_path;
} g_client;

JNIEnv* AttachedEnv() {
  JNIEnv* env = nullptr;
  if (g_client.vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
    g_client.vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  }
  return env;
}

jstring NewString(JNIEnv* env, const char* text) {
  const auto length = static_cast<jsize>(std::strlen(text));
  jbyteArray bytes = env->NewByteArray(length);
  env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
  auto string =
      static_cast<jstring>(env->NewObject(g_client.string_class, g_client.string_ctor, bytes));
  env->DeleteLocalRef(bytes);
  return string;
}

// The floor: what the interface does for getVoucherElement, written directly.
int DirectGetVoucherElement(JNIEnv* env, const char* seq, const char* name, char* buffer,
                            int size) {
  jstring function = NewString(env, "getVoucherElement");
  jobjectArray inputs = env->NewObjectArray(2, g_client.string_class, nullptr);
  jstring first = NewString(env, seq);
  jstring second = NewString(env, name);
  env->SetObjectArrayElement(inputs, 0, first);
  env->SetObjectArrayElement(inputs, 1, second);
  env->DeleteLocalRef(first);
  env->DeleteLocalRef(second);
  jobject vector = env->NewObject(g_client.vector_class, g_client.vector_ctor);
  jint rc = env->CallIntMethod(g_client.instance, g_client.invoke, g_client.session, function,
                               inputs, vector);
  if (rc == 0 && env->CallIntMethod(vector, g_client.vector_size) > 0) {
    jobject element = env->CallObjectMethod(vector, g_client.element_at, 0);
    auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(element, g_client.get_bytes));
    jsize length = env->GetArrayLength(bytes);
    if (length < size) {
      env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(buffer));
      buffer[length] = '\0';
    } else {
      rc = LODGE_RC_BUFFER_TOO_SMALL;
    }
    env->DeleteLocalRef(bytes);
    env->DeleteLocalRef(element);
  }
  env->DeleteLocalRef(vector);
  env->DeleteLocalRef(inputs);
  env->DeleteLocalRef(function);
  return rc;
}

bool LinkDirectClient() {
  void* library = dlopen(LODGE_TEST_JVM, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  using GetCreated = jint (*)(JavaVM**, jsize, jsize*);
  auto get_created = reinterpret_cast<GetCreated>(dlsym(library, "JNI_GetCreatedJavaVMs"));
  jsize count = 0;
  if (get_created == nullptr || get_created(&g_client.vm, 1, &count) != JNI_OK || count != 1) {
    return false;
  }
  JNIEnv* env = AttachedEnv();
  jclass api = env->FindClass("kvx/kavonline/client/api/LodgelineAPI");
  if (api == nullptr) return false;
  jmethodID get_instance =
      env->GetStaticMethodID(api, "getInstance", "()Lkvx/kavonline/client/api/LodgelineAPI;");
  g_client.invoke = env->GetMethodID(api, "invokeMethod",
                                     "(ILjava/lang/String;[Ljava/lang/Object;Ljava/util/Vector;)I");
  g_client.instance = env->NewGlobalRef(env->CallStaticObjectMethod(api, get_instance));
  jclass string_class = env->FindClass("java/lang/String");
  g_client.string_class = static_cast<jclass>(env->NewGlobalRef(string_class));
  g_client.string_ctor = env->GetMethodID(string_class, "<init>", "([B)V");
  g_client.get_bytes = env->GetMethodID(string_class, "getBytes", "()[B");
  jclass vector_class = env->FindClass("java/util/Vector");
  g_client.vector_class = static_cast<jclass>(env->NewGlobalRef(vector_class));
  g_client.vector_ctor = env->GetMethodID(vector_class, "<init>", "()V");
  g_client.vector_size = env->GetMethodID(vector_class, "size", "()I");
  g_client.element_at = env->GetMethodID(vector_class, "elementAt", "(I)Ljava/lang/Object;");
  return g_client.instance != nullptr && !env->ExceptionCheck();
}

void CheckAnswer(benchmark::State& state, int rc, const char* buffer) {
  if (rc != 0 || std::strcmp(buffer, "getVoucherElement(1,Amount)") != 0) {
    state.SkipWithError("wrong answer");
  }
}

void BM_Direct(benchmark::State& state) {
  JNIEnv* env = AttachedEnv();
  char buffer[256];
  for (auto _ : state) {
    int rc = DirectGetVoucherElement(env, "1", "Amount", buffer, sizeof buffer);
    benchmark::DoNotOptimize(rc);
  }
  CheckAnswer(state, DirectGetVoucherElement(env, "1", "Amount", buffer, sizeof buffer), buffer);
}

// The interface call on the current thread, attached or not as the caller left it.
void RunInterfaceCalls(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    int rc = getVoucherElement(g_client.session, "1", "Amount", buffer, sizeof buffer);
    benchmark::DoNotOptimize(rc);
  }
  CheckAnswer(state, getVoucherElement(g_client.session, "1", "Amount", buffer, sizeof buffer),
              buffer);
}

void BM_Interface(benchmark::State& state) {
  AttachedEnv();
  RunInterfaceCalls(state);
}

// Switches the interface's log off for the rest of the process (see the file comment).
void SwitchLogOff() {
  static bool done = false;
  if (done) return;
  done = true;
  unsetenv("lodge_api_log");
  unloadLodgeline();  // closes the log; the next message finds no variable
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);  // keep the interface's one notice out of the report
  std::freopen("/dev/null", "w", stdout);
  int rc = loadLodgeline();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  if (rc != 0) std::fprintf(stderr, "reload failed: %d\n", rc);
  std::remove(g_client.log_path.c_str());
}

void BM_InterfaceLogOff(benchmark::State& state) {
  SwitchLogOff();
  BM_Interface(state);
}

void BM_InterfaceDetached(benchmark::State& state) {
  SwitchLogOff();
  g_client.vm->DetachCurrentThread();
  RunInterfaceCalls(state);
}

// Keeps the mean time per iteration of every run besides the console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Wall-clock and CPU time both: on a busy machine the CPU figure is the steadier one.
  void PrintRatios() const {
    auto base = times_.find(kBaseline);
    if (base == times_.end() || base->second.real <= 0 || base->second.cpu <= 0) return;
    std::printf("\nRatio against the direct JNI call (%s: %.2f us real, %.2f us CPU):\n", kBaseline,
                base->second.real / 1000.0, base->second.cpu / 1000.0);
    for (const char* name : {kLogOff, kLogOn, kLogOffDetached}) {
      auto it = times_.find(name);
      if (it == times_.end()) continue;
      std::printf("  %-34s real %8.2f us %6.2fx   CPU %8.2f us %6.2fx\n", name,
                  it->second.real / 1000.0, it->second.real / base->second.real,
                  it->second.cpu / 1000.0, it->second.cpu / base->second.cpu);
    }
  }

 private:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/claims-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  g_client.log_path = std::string(folder) + "/bench.log";
  setenv("java_jre_dll", LODGE_TEST_JVM, 1);
  setenv("kavol_lib_path", LODGE_TEST_CLIENT_DIR, 1);
  setenv("lodge_parm1", "-Xrs", 1);
  setenv("lodge_api_log", g_client.log_path.c_str(), 1);
  if (loadLodgeline() != 0 || createSessionLodgeline(&g_client.session, "/bench", "pw") != 0 ||
      !LinkDirectClient()) {
    std::fprintf(stderr, "claims_bench: cannot load the interface with the test client\n");
    return 1;
  }

  // Warm the client's code up first (both paths run the same Java code), so that the runtime's
  // compilation of it does not fall into whichever benchmark runs first.
  {
    JNIEnv* env = AttachedEnv();
    char buffer[256];
    for (int i = 0; i < 50000; ++i) {
      DirectGetVoucherElement(env, "1", "Amount", buffer, sizeof buffer);
    }
  }
  benchmark::RegisterBenchmark(kBaseline, BM_Direct);
  benchmark::RegisterBenchmark(kLogOn, BM_Interface);
  benchmark::RegisterBenchmark(kLogOff, BM_InterfaceLogOff);
  benchmark::RegisterBenchmark(kLogOffDetached, BM_InterfaceDetached);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::remove(g_client.log_path.c_str());
  rmdir(folder);
  return 0;
}
