// DynamicLibrary against real shared objects: the system's zlib and two libraries built
// beside this test.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "scratch.h"

namespace vor::platform {
namespace {

using AnswerFn = int (*)();

bool IsLoadedInProcess(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(DynamicLibraryTest, OpensASystemLibraryAndFindsItsFunctions) {
  std::string error = "stale";
  DynamicLibrary zlib = DynamicLibrary::Open("libz.so.1", &error);
  ASSERT_TRUE(zlib.loaded()) << error;
  EXPECT_TRUE(error.empty());
  auto version = zlib.Function<const char* (*)()>("zlibVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(zlib.Symbol("no_such_function_in_zlib"), nullptr);
}

TEST(DynamicLibraryTest, ExportsOnlyWhatTheLibraryExports) {
  DynamicLibrary sample = DynamicLibrary::Open(SAMPLE_LIBRARY);
  ASSERT_TRUE(sample.loaded());
  AnswerFn answer = sample.Function<AnswerFn>("vor_sample_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(sample.Symbol("vor_sample_hidden"), nullptr);
  EXPECT_EQ(sample.Symbol(nullptr), nullptr);
  // Loaded locally: its names do not leak into the global namespace of the process.
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "vor_sample_answer"), nullptr);
}

TEST(DynamicLibraryTest, FailuresCarryTheLoadersText) {
  const std::string junk = testing::FreshFolder("DynamicLibraryJunk") + "/libjunk.so";
  // Longer than an ELF header, so the loader reads it and rejects its contents.
  testing::WriteFileBytes(junk, std::string(4096, '#'));
  struct Case {
    std::string path;
    std::string expected_text;
  };
  const Case cases[] = {
      {"/nonexistent/libnothing.so", "No such file or directory"},
      {"libvor-not-installed.so.9", "libvor-not-installed.so.9"},
      {junk, "invalid ELF header"},
      // Bound at load time: a missing symbol fails the open rather than a later call.
      {UNRESOLVED_LIBRARY, "vor_sample_missing_function"},
      {"", "empty library path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    DynamicLibrary library = DynamicLibrary::Open(c.path, &error);
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(error.find(c.expected_text), std::string::npos) << error;
    EXPECT_EQ(library.Symbol("anything"), nullptr);
  }
  EXPECT_FALSE(DynamicLibrary::Open("/nonexistent/libnothing.so").loaded());  // no error out
}

TEST(DynamicLibraryTest, OwnershipMovesAndEndsWithTheOwner) {
  {
    DynamicLibrary first = DynamicLibrary::Open(SAMPLE_LIBRARY);
    ASSERT_TRUE(first.loaded());
    DynamicLibrary second(std::move(first));
    EXPECT_FALSE(first.loaded());  // NOLINT(bugprone-use-after-move): moved-from state
    ASSERT_TRUE(second.loaded());
    DynamicLibrary third;
    third = std::move(second);
    EXPECT_FALSE(second.loaded());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(third.Function<AnswerFn>("vor_sample_answer")(), 42);
    EXPECT_TRUE(IsLoadedInProcess(SAMPLE_LIBRARY));
    third.Close();
    EXPECT_FALSE(third.loaded());
    third.Close();  // closing twice is harmless
  }
  EXPECT_FALSE(IsLoadedInProcess(SAMPLE_LIBRARY));

  { DynamicLibrary scoped = DynamicLibrary::Open(SAMPLE_LIBRARY); }
  EXPECT_FALSE(IsLoadedInProcess(SAMPLE_LIBRARY));
}

TEST(DynamicLibraryTest, ReleasedLibraryStaysInTheProcess) {
  DynamicLibrary library = DynamicLibrary::Open(SAMPLE_LIBRARY);
  ASSERT_TRUE(library.loaded());
  library.Release();
  EXPECT_FALSE(library.loaded());
  EXPECT_TRUE(IsLoadedInProcess(SAMPLE_LIBRARY));
}

}  // namespace
}  // namespace vor::platform
