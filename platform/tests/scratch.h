// Scratch folders for the platform tests: under $VOR_TEST_TMP when set (the test driver sets
// it), otherwise under one mkdtemp folder per process.
#ifndef VOR_PLATFORM_TESTS_SCRATCH_H_
#define VOR_PLATFORM_TESTS_SCRATCH_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vor::platform::testing {

inline std::string ScratchRoot() {
  static const std::string root = [] {
    const char* from_driver = std::getenv("VOR_TEST_TMP");
    if (from_driver != nullptr && from_driver[0] != '\0') return std::string(from_driver);
    char pattern[] = "/tmp/vor-platform-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::string(pattern);
  }();
  return root;
}

// An empty folder $root/<name>, emptied first when it exists.
inline std::string FreshFolder(const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(ScratchRoot()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace vor::platform::testing

#endif  // VOR_PLATFORM_TESTS_SCRATCH_H_
