/*
 * Gives the claims tests one scratch folder per process, plus small helpers built on it for files,
 * environment variables and log reading. ScratchDir is worked out once, and MakeFolder and
 * ClearRuntimeEnvironment both place their folders below it. ReadLogLines splits a log file on CR
 * LF and checks that each line starts with a time stamp. ClearRuntimeEnvironment unsets the
 * runtime's variables and points VOR_REGISTRY_DIR at a scratch folder, so each test that calls it
 * starts from the same environment.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lodgeline::testing {

const std::string& ScratchDir() {
  // The lambda runs only on the first call, because a function-local static is set once, so every
  // caller shares one folder; a VOR_TEST_TMP that is set but empty goes to the mkdtemp branch.
  static const std::string dir = [] {
    std::string path;
    if (const char* configured = std::getenv("VOR_TEST_TMP"); configured && *configured) {
      path = configured;
      std::filesystem::create_directories(path);
    } else {
      // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; if it fails
      // the program aborts, since no test can run without a folder.
      char pattern[] = "/tmp/lodgeline-test-XXXXXX";
      const char* made = mkdtemp(pattern);
      if (made == nullptr) std::abort();
      path = made;
    }
    // The trailing '/' lets callers append a name directly, as in ScratchDir() + "registry".
    if (path.back() != '/') path += '/';
    return path;
  }();
  return dir;
}

std::string MakeFolder(const std::string& name) {
  std::string path = ScratchDir() + name;
  // Removing the folder first means a folder left behind by an earlier test or run starts out
  // empty.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path + "/";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // Binary mode keeps CR LF bytes as they were written; a file that cannot be opened yields an
  // empty string.
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // ASSERT_TRUE inside a void helper returns only from this function, not from the calling test.
  ASSERT_TRUE(out.good()) << path;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string FindJar(const std::string& folder) {
  // directory_iterator gives no sorted order, so with several jars the one returned is whichever
  // comes first.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".jar") return entry.path().string();
  }
  ADD_FAILURE() << "no jar in " << folder;
  return {};
}

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void UnsetEnv(const char* name) { unsetenv(name); }

namespace {

// "yyyy/mm/dd hh:mm:ss " then a message without CR or LF.
bool IsWholeLine(const std::string& line) {
  // Each 'd' accepts any digit and every other character must match exactly; kStampLength is 20,
  // because sizeof counts the terminator.
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd ";
  constexpr size_t kStampLength = sizeof kShape - 1;
  if (line.size() < kStampLength) return false;
  for (size_t i = 0; i < kStampLength; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return line.find_first_of("\r\n", kStampLength) == std::string::npos;
}

}  // namespace

std::vector<std::string> ReadLogLines(const std::string& path) {
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Lines are split on CR LF pairs only, so a lone LF stays inside the line.
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log ends without CR LF: " << text.substr(start, 200);
      break;
    }
    std::string line = text.substr(start, end - start);
    // One message ends in a line break of its own (the Throwable link's "not found" line);
    // every line must still be a whole time stamp and message.
    const bool ends_in_newline = !line.empty() && line.back() == '\n';
    // For "2010/03/03 09:05:07 x\n" followed by CR LF, the trailing '\n' is dropped before the
    // check, and the line still passes.
    if (!IsWholeLine(ends_in_newline ? line.substr(0, line.size() - 1) : line)) {
      ADD_FAILURE() << "broken log line: " << line.substr(0, 200);
    }
    lines.push_back(std::move(line));
    // Skips the two bytes of CR LF.
    start = end + 2;
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void ClearRuntimeEnvironment() {
  for (const char* name : {"java_jre_dll", "kavol_lib_path", "CLASSPATH", "lodge_jit_off",
                           "lodge_jit_option", "lodge_winrunner_support", "lodge_api_log"}) {
    unsetenv(name);
  }
  // Covers lodge_parm1 through lodge_parm20.
  for (int i = 1; i <= 20; ++i) {
    unsetenv(("lodge_parm" + std::to_string(i)).c_str());
  }
  // The runtime library's second source is the registry layer: never the user's own.
  const std::string registry = ScratchDir() + "registry";
  std::filesystem::create_directories(registry);
  setenv("VOR_REGISTRY_DIR", registry.c_str(), 1);
}

}  // namespace lodgeline::testing
