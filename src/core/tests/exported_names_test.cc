// libVorCore.so exports exactly the functions declared in vor/vor.h, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::set<std::string> DeclaredNames(const std::string& header) {
  std::ifstream in(header);
  std::set<std::string> names;
  const std::regex declaration("VOR_API (Vor[A-Za-z0-9_]+)\\(");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_search(line, match, declaration)) names.insert(match[1]);
  }
  return names;
}

// Defined dynamic symbols of the library (version nodes left out).
std::set<std::string> ExportedNames(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[900] = {};
    if (std::sscanf(line, "%*s %c %899s", &type, name) != 2) continue;
    if (type == 'A') continue;  // version definitions, not code or data
    names.insert(name);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(ExportedNames, LibraryExportsExactlyTheHeadersFunctions) {
  const std::string library = Env("VOR_CORE_LIBRARY");
  const std::string header = Env("VOR_API_HEADER");
  ASSERT_FALSE(library.empty()) << "VOR_CORE_LIBRARY not set";
  ASSERT_FALSE(header.empty()) << "VOR_API_HEADER not set";

  std::set<std::string> declared = DeclaredNames(header);
  EXPECT_EQ(declared.size(), 87u);
  // The session's export comes with the session; until then the library lacks only it.
  if (Env("VOR_EXPECT_SESSION") != "1") declared.erase("VorCreateSession");

  const std::set<std::string> exported = ExportedNames(library);
  for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << "missing " << name;
  for (const std::string& name : exported)
    EXPECT_TRUE(declared.count(name)) << "exported but not declared: " << name;
}

}  // namespace
