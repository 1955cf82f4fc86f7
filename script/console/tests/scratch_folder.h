// Test support shared by the runner and service tests: a scratch folder per test and small
// file helpers.
#ifndef VOR_SCRIPT_CONSOLE_TESTS_SCRATCH_FOLDER_H_
#define VOR_SCRIPT_CONSOLE_TESTS_SCRATCH_FOLDER_H_

#include <string>
#include <vector>

namespace vor::script::testing {

// A fresh, empty folder for one test, under $VOR_TEST_TMP (or a mkdtemp folder when unset).
// Removed with its contents when the object goes away, unless the test failed (kept for a look).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& label);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder, ending in '/'.
  const std::string& path() const { return path_; }
  // path() + relative, with every missing parent folder of it created.
  std::string Make(const std::string& relative) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& text);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Names in a folder (sorted), empty when it does not exist.
std::vector<std::string> ListNames(const std::string& folder);
// The lines of a text, split at LF with a trailing CR removed from each line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace vor::script::testing

#endif  // VOR_SCRIPT_CONSOLE_TESTS_SCRATCH_FOLDER_H_
