// A dynamically loaded shared library (dlopen/dlsym/dlclose) owned by one object.
//
// Move-only; the library is closed when the owner is destroyed unless Release() was called
// (for libraries that must stay in the process, such as a Java runtime).
#ifndef VOR_PLATFORM_DYNAMIC_LIBRARY_H_
#define VOR_PLATFORM_DYNAMIC_LIBRARY_H_

#include <string>

namespace vor::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library at `path` (RTLD_NOW | RTLD_LOCAL). On failure returns an unloaded
  // object and, when `error` is given, stores dlerror()'s text in it.
  static DynamicLibrary Open(const std::string& path, std::string* error = nullptr);

  bool loaded() const { return handle_ != nullptr; }
  // Address of an exported symbol, or nullptr.
  void* Symbol(const char* name) const;
  // Typed convenience: reinterpret the symbol as a function pointer type F.
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  // Gives up ownership: the library stays loaded for the life of the process.
  void Release() { handle_ = nullptr; }
  // Closes the library now (no-op when not loaded).
  void Close();

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace vor::platform

#endif  // VOR_PLATFORM_DYNAMIC_LIBRARY_H_
