/*
 * Gives each test a private folder and the file helpers the runner tests use. The constructor
 * picks a base folder (VOR_TEST_TMP, or a new mkdtemp folder) and makes a uniquely named subfolder
 * in it; the destructor removes that subfolder unless the current test has failed. The helpers
 * report errors differently: WriteFile throws, ReadFile returns a marker text, and Exists and
 * ListNames ignore errors.
 */
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vor::script::testing {

ScratchFolder::ScratchFolder(const std::string& label) {
  std::string base;
  // An empty VOR_TEST_TMP counts as unset.
  if (const char* tmp = std::getenv("VOR_TEST_TMP"); tmp && *tmp) {
    base = tmp;
  } else {
    std::string pattern = (fs::temp_directory_path() / "vor-runner-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base = pattern;
  }
  // The process id and a process-wide counter keep the names apart. For example, label "runner",
  // pid 4242 and the third folder give "runner-4242-2/".
  static std::atomic<int> counter{0};
  path_ =
      (fs::path(base) / (label + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
          .string() +
      "/";
  // Any earlier folder with the same name is cleared first, so the folder always starts empty.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result()->Failed()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Make(const std::string& relative) const {
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  return full.string();
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // "<missing>" tells a missing file apart from an empty one. The tests compare empty markers with
  // "".
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Removing the CR makes CRLF and LF text split into the same lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vor::script::testing
