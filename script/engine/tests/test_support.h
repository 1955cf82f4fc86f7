// Helpers shared by the engine tests: scratch folders, an interpreter context on the shipped
// function list, and running a script text.
#ifndef KOLENGINE_TESTS_TEST_SUPPORT_H_
#define KOLENGINE_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kolengine/execute_object.h"
#include "kolengine/program_log.h"
#include "kolengine/text_lines.h"

namespace kol::testing {

// A fresh folder below $VOR_TEST_TMP (or below a mkdtemp folder when unset), ending in '/'.
inline std::string ScratchFolder(const std::string& name) {
  static std::string root = [] {
    if (const char* dir = std::getenv("VOR_TEST_TMP"); dir && *dir) return std::string(dir);
    char pattern[] = "/tmp/kolengine-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  const std::filesystem::path path = std::filesystem::path(root) / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string() + "/";
}

inline std::string ExamplesFolder() {
  const char* dir = std::getenv("KOL_EXAMPLES_DIR");
  return std::string(dir ? dir : "examples") + "/";
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::string error;
  std::string copy = content;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(copy.data(), 1, copy.size(), f);
  std::fclose(f);
}

inline std::string ReadFile(const std::string& path) {
  std::string content;
  ReadWholeFile(path, &content);
  return content;
}

// Names of the entries of a folder.
inline std::vector<std::string> ListFolder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The messages of a program log file, without their time stamps.
inline std::vector<std::string> LogMessages(const std::string& path) {
  std::vector<std::string> messages;
  for (const std::string& line : SplitTextLines(ReadFile(path))) {
    messages.push_back(line.substr(line.find('>') + 1));
  }
  return messages;
}

// A context on the shipped function list with the per-line pause off, the log off and the
// retry pauses recorded instead of slept.
struct TestContext {
  explicit TestContext(EngineSwitches switches = EngineSwitches::Runner(), bool with_setjava = true)
      : context() {
    context.functions = FunctionList(with_setjava);
    std::string error;
    EXPECT_TRUE(context.functions.Load(ExamplesFolder() + "kavonline_function_calls.txt", &error))
        << error;
    switches.pause_per_line = false;
    context.switches = switches;
    context.log = &log;
    log.Configure(false, "");
    context.retry_pause = [this](int ms) { pauses.push_back(ms); };
  }
  ProgramLog log;
  ScriptContext context;
  std::vector<int> pauses;
};

struct RunResult {
  bool completed = false;
  LineList response;
  // The whole response as one text (entries joined with CR LF), for substring checks.
  std::string text() const { return ListText(response); }
  // The script output section of the full layout ("" in the short layout).
  std::string script_output() const { return response.size() == 5 ? response[4] : ""; }
  std::string printed_output() const {
    return response.size() == 5 ? response[2] : (response.size() == 2 ? response[1] : "");
  }
};

inline RunResult RunScript(TKOLExecuteObject& interpreter, const std::string& script) {
  RunResult result;
  result.response = SplitTextLines(script);
  result.completed = interpreter.Execute(result.response);
  return result;
}

}  // namespace kol::testing

#endif  // KOLENGINE_TESTS_TEST_SUPPORT_H_
