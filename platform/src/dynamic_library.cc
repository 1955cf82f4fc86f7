/*
 * Implements DynamicLibrary's ownership of one dlopen handle: Open is the only way to get a loaded
 * object, a move hands the handle over and empties the source, and the destructor and move
 * assignment close whatever handle the object still holds.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace vor::platform {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

// The self-move check matters: without it, Close would shut the very handle that the next line
// would then take back.
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

DynamicLibrary DynamicLibrary::Open(const std::string& path, std::string* error) {
  if (path.empty()) {
    // dlopen(NULL) would hand back the main program, which is never what a caller asking for
    // a library by path means.
    if (error != nullptr) *error = "empty library path";
    return DynamicLibrary();
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* text = ::dlerror();
      *error = text != nullptr ? text : "cannot load " + path;
    }
    return DynamicLibrary();
  }
  // A loaded result leaves no error text behind, even when the caller's string held text from an
  // earlier failed call.
  if (error != nullptr) error->clear();
  return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name) const {
  // An unloaded object or a null name yields nullptr without calling dlsym.
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace vor::platform
