// Helpers shared by the claims tests: scratch folders, files, environment and the log.
#ifndef LODGELINE_TESTS_TEST_SUPPORT_H_
#define LODGELINE_TESTS_TEST_SUPPORT_H_

#include <string>
#include <vector>

namespace lodgeline::testing {

// The test program's scratch folder ($VOR_TEST_TMP, or a fresh mkdtemp folder), with a '/'.
const std::string& ScratchDir();

// A new empty folder below the scratch folder (with a trailing '/').
std::string MakeFolder(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
void CopyFile(const std::string& from, const std::string& to);

// The first file in `folder` whose name ends in ".jar"; fails the test when there is none.
std::string FindJar(const std::string& folder);

void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

// The lines of a log file without their CR LF; fails the test when a line is not whole
// ("yyyy/mm/dd hh:mm:ss message" ended by CR LF).
std::vector<std::string> ReadLogLines(const std::string& path);

// True when some line of `lines` contains `text`.
bool HasLine(const std::vector<std::string>& lines, const std::string& text);

// Clears every variable of the caller's environment that would change the runtime's options or
// its library, and points the registry layer at a scratch folder.
void ClearRuntimeEnvironment();

}  // namespace lodgeline::testing

#endif  // LODGELINE_TESTS_TEST_SUPPORT_H_
