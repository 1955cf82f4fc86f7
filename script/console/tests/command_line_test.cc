// The runner's command line: script, output folder and the two switches in any position and
// letter case.
#include <gtest/gtest.h>

#include "../runner_command_line.h"

namespace vor::script {
namespace {

TEST(RunnerCommandLineTest, Cases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string script;
    std::string output;
    bool control;
    bool keep;
  };
  // Each row is the arguments, then the expected script, folder, /c and /k. Together the rows
  // cover switches in either order and case, a folder gaining its trailing '/', a switch at index
  // 4 ignored, a non-switch at index 2 ignored, an empty folder argument, and switches parsed even
  // with an empty script path.
  const std::vector<Case> cases = {
      {{}, "", "", false, false},
      {{"s.klf"}, "s.klf", "", false, false},
      {{"s.klf", "/k"}, "s.klf", "", false, true},
      {{"s.klf", "/out", "/K"}, "s.klf", "/out/", false, true},
      {{"s.klf", "/out/", "/c"}, "s.klf", "/out/", true, false},
      {{"s.klf", "/C", "/k"}, "s.klf", "", true, true},
      {{"s.klf", "/k", "/C"}, "s.klf", "", true, true},
      {{"s.klf", "out", "/k", "/c"}, "s.klf", "out/", true, true},
      {{"s.klf", "out", "x", "y", "/c"}, "s.klf", "out/", false, false},  // past position 4
      {{"s.klf", "out", "other"}, "s.klf", "out/", false, false},         // position 3 is no folder
      {{"s.klf", ""}, "s.klf", "", false, false},
      {{"", "/c"}, "", "", true, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += "[" + a + "]";
    // The trace wraps each argument in brackets, so a failure names its case and an empty argument
    // shows as [].
    SCOPED_TRACE(trace);
    TRunnerCommandLine line = TRunnerCommandLine::Parse(c.arguments);
    EXPECT_EQ(line.script_path, c.script);
    EXPECT_EQ(line.output_dir, c.output);
    EXPECT_EQ(line.use_control_file, c.control);
    EXPECT_EQ(line.keep_script, c.keep);
  }
}

}  // namespace
}  // namespace vor::script
