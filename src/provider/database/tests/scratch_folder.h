// A fresh, empty folder for one test: under $VOR_TEST_TMP when the test runner sets it,
// otherwise a mkdtemp folder under /tmp. Removed with its content when the object goes.
#ifndef VOR_PROVIDER_DATABASE_TESTS_SCRATCH_FOLDER_H_
#define VOR_PROVIDER_DATABASE_TESTS_SCRATCH_FOLDER_H_

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* root = std::getenv("VOR_TEST_TMP");
    std::string pattern = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" +
                          TestName() + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed under " << pattern;
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  static std::string TestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return name;
  }

  std::string path_;
};

#endif  // VOR_PROVIDER_DATABASE_TESTS_SCRATCH_FOLDER_H_
