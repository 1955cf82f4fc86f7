// Helpers of the store tests: owned handles, reading results, and a scratch folder that is
// also the registry root of the test process.
#ifndef VOR_CORE_TESTS_STORE_TEST_SUPPORT_H_
#define VOR_CORE_TESTS_STORE_TEST_SUPPORT_H_

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "scratch_folder.h"
#include "vor/vor.h"

// One caller handle, released when the object goes.
class Owned {
 public:
  explicit Owned(VorHandle handle = nullptr) : handle_(handle) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
  }
  VorHandle get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr) VorRelease(handle_);
    handle_ = nullptr;
  }

 private:
  VorHandle handle_;
};

// What a call's result says.
struct Outcome {
  bool ok = false;
  int code = -1;
  std::string text;
  std::string function;  // "Function Name" attribute of a failed result
};
Outcome Read(VorHandle result);
// Reads and releases a result.
Outcome Consume(VorHandle result);

// Name and value bytes of an attribute-like object.
std::string NameOf(VorHandle object);
std::string ValueOf(VorHandle object);
// (name, value) pairs of a list of attributes.
std::vector<std::pair<std::string, std::string>> AttributePairs(VorHandle list);

// The bytes of one record, read straight from the store file ("" when missing).
std::string RawRecord(const std::string& path, const std::string& key);
// Writes one record straight into the store file, replacing one with the same key.
void WriteRawRecord(const std::string& path, const std::string& key, const std::string& data);

// A scratch folder for one test, which is also the registry root (VOR_REGISTRY_DIR).
class StoreTest : public testing::Test {
 protected:
  StoreTest();
  // The session of the process (held by the fixture).
  VorHandle session() const { return session_.get(); }
  std::string PathOf(const std::string& name) const { return scratch_.File(name); }
  // Creates a store file and returns the connected store.
  Owned CreateStore(const std::string& path, const char* password);
  // Opens a store file; the store is not connected.
  Owned OpenStore(const std::string& path);

  ScratchFolder scratch_;
  Owned session_result_;
  Owned session_;
};

#endif  // VOR_CORE_TESTS_STORE_TEST_SUPPORT_H_
