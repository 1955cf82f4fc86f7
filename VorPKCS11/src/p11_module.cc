// The process-wide list of loaded PKCS#11 modules.
//
// Modules are loaded by file through the platform's dynamic library wrapper and reached only
// through the function list their C_GetFunctionList hands back. An entry, once loaded, stays
// for the life of the process (its library is never closed and C_Finalize is never called),
// so function lists handed out stay valid; only a module whose loading failed is finalised
// and unloaded again.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "VorPKCS11/src/p11.h"
#include "platform/dynamic_library.h"

namespace {

struct ModuleEntry {
  std::string name;
  vor::platform::DynamicLibrary library;
  CK_FUNCTION_LIST_PTR functions = nullptr;
};

// Newest first. Entries are never removed.
std::mutex module_lock;
std::vector<std::unique_ptr<ModuleEntry>>& Modules() {
  static auto* modules = new std::vector<std::unique_ptr<ModuleEntry>>();
  return *modules;
}

bool HasModule(const std::string& name) {
  for (const auto& entry : Modules()) {
    if (entry->name == name) return true;
  }
  return false;
}

CK_RV Initialize(CK_FUNCTION_LIST_PTR functions) {
  CK_C_INITIALIZE_ARGS arguments{};
  arguments.flags = CKF_OS_LOCKING_OK;
  CK_RV rv = functions->C_Initialize(&arguments);
  if (rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) return CKR_OK;
  rv = functions->C_Initialize(nullptr);
  return rv == CKR_CRYPTOKI_ALREADY_INITIALIZED ? CKR_OK : rv;
}

}  // namespace

std::string P11M_moduleName(const std::string& path) {
  size_t start = path.rfind('\\');
  if (start == std::string::npos) start = path.rfind('/');
  std::string name = start == std::string::npos ? path : path.substr(start + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* extension : {".dll", ".so", ".dylib"}) {
    const size_t at = name.find(extension);
    if (at != std::string::npos) {
      name.resize(at);
      break;
    }
  }
  return name;
}

CK_RV P11M_load(const char* path) {
  if (path == nullptr || *path == '\0') return CKR_ARGUMENTS_BAD;
  const std::string name = P11M_moduleName(path);
  // A path without a file name names no module.
  if (name.empty()) return CKR_ARGUMENTS_BAD;

  std::lock_guard<std::mutex> hold(module_lock);
  if (HasModule(name)) return kP11AlreadyLoaded;

  auto entry = std::make_unique<ModuleEntry>();
  entry->name = name;
  entry->library = vor::platform::DynamicLibrary::Open(path);
  if (!entry->library.loaded()) return kP11CannotLoad;
  auto get_function_list = entry->library.Function<CK_C_GetFunctionList>("C_GetFunctionList");
  if (get_function_list == nullptr) return kP11NoFunctionList;  // the library closes with entry
  CK_RV rv = get_function_list(&entry->functions);
  if (rv == CKR_OK && entry->functions == nullptr) rv = kP11NoFunctionList;
  if (rv != CKR_OK) return rv;
  rv = Initialize(entry->functions);
  if (rv != CKR_OK) {
    entry->functions->C_Finalize(nullptr);
    return rv;
  }
  // Loaded for good: the library stays in the process even when the list is torn down.
  entry->library.Release();
  Modules().insert(Modules().begin(), std::move(entry));
  return CKR_OK;
}

std::vector<CK_FUNCTION_LIST_PTR> P11M_functionLists() {
  std::lock_guard<std::mutex> hold(module_lock);
  std::vector<CK_FUNCTION_LIST_PTR> lists;
  for (const auto& entry : Modules()) lists.push_back(entry->functions);
  return lists;
}
