// The registry between processes: concurrent writers, readers during writes, and writers
// killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hive_format.h"
#include "platform/registry.h"
#include "scratch.h"

namespace vor::platform {
namespace {

constexpr Hive kUser = Hive::kCurrentUser;

class RegistryProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = testing::FreshFolder(info->name());
    ::setenv("VOR_REGISTRY_DIR", root_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VOR_REGISTRY_DIR"); }

  // Runs `body` in a child process; its exit status is 0 when it returns true.
  template <typename Body>
  static pid_t Spawn(Body body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return pid;
  }

  static int WaitExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // True when the hive file is absent or parses whole.
  static bool HiveFileIsSound() {
    std::string bytes = testing::ReadFileBytes(Registry::HiveFile(kUser));
    return internal::ParseHive(bytes) != nullptr;
  }

  std::string root_;
};

TEST_F(RegistryProcessTest, ConcurrentWritersLoseNothingAndReadersNeverSeeATornHive) {
  constexpr int kWriters = 2;
  constexpr int kWritesEach = 150;
  int stop_pipe[2];
  ASSERT_EQ(::pipe(stop_pipe), 0);

  pid_t reader = Spawn([&] {
    ::close(stop_pipe[1]);
    // Reads until the parent closes the pipe. Writers only add values, so a view with fewer
    // values than an earlier one (an empty or torn file) fails the child.
    size_t most_seen = 0;
    while (true) {
      if (!HiveFileIsSound()) return false;
      size_t seen = Registry::ValueNames(kUser, "Shared").size();
      if (seen < most_seen) return false;
      most_seen = seen;
      timeval no_wait{0, 0};
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(stop_pipe[0], &fds);
      if (::select(stop_pipe[0] + 1, &fds, nullptr, nullptr, &no_wait) > 0) return true;
    }
  });
  ::close(stop_pipe[0]);

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(Spawn([w] {
      for (int i = 0; i < kWritesEach; ++i) {
        std::string name = "p" + std::to_string(w) + "-" + std::to_string(i);
        if (!Registry::WriteDword(kUser, "Shared", name, static_cast<uint32_t>(i))) return false;
      }
      return true;
    }));
  }
  for (pid_t pid : writers) EXPECT_EQ(WaitExitCode(pid), 0);
  ::close(stop_pipe[1]);
  EXPECT_EQ(WaitExitCode(reader), 0);

  EXPECT_EQ(Registry::ValueNames(kUser, "Shared").size(), size_t{kWriters * kWritesEach});
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kWritesEach; ++i) {
      std::string name = "p" + std::to_string(w) + "-" + std::to_string(i);
      ASSERT_EQ(Registry::ReadDword(kUser, "Shared", name), uint32_t(i)) << name;
    }
  }
}

// A writer is killed at random moments, 30 times over. After each kill the hive parses, every
// write that returned before the kill is there, and the next writer gets the lock.
TEST_F(RegistryProcessTest, WriterKilledAtRandomMomentsLeavesASoundHive) {
  constexpr int kRounds = 30;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> delay_us(0, 25000);
  std::vector<int> acknowledged(kRounds, 0);
  int kills_inside_a_write = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string key = "Crash\\R" + std::to_string(round);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(acks[0]);
      for (uint32_t i = 0;; ++i) {
        // A long value makes each write span more of the file.
        if (!Registry::WriteString(kUser, key, "v" + std::to_string(i),
                                   std::string(200, 'a' + i % 26))) {
          ::_exit(1);
        }
        if (::write(acks[1], &i, sizeof i) != sizeof i) ::_exit(2);
      }
    }
    ::close(acks[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own with " << status;

    uint32_t last = 0;
    while (::read(acks[0], &last, sizeof last) == sizeof last) ++acknowledged[round];
    ::close(acks[0]);

    // A temporary file left behind means the kill came in the middle of a write.
    if (std::filesystem::exists(Registry::HiveFile(kUser) + ".tmp")) ++kills_inside_a_write;
    ASSERT_TRUE(HiveFileIsSound());
    // Exactly the acknowledged writes, plus at most one that finished just before the kill.
    std::vector<std::string> names = Registry::ValueNames(kUser, key);
    ASSERT_GE(names.size(), size_t(acknowledged[round]));
    ASSERT_LE(names.size(), size_t(acknowledged[round]) + 1);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(names[i], "v" + std::to_string(i));
      ASSERT_EQ(Registry::ReadString(kUser, key, names[i]),
                std::string(200, static_cast<char>('a' + i % 26)));
    }
    acknowledged[round] = static_cast<int>(names.size());
  }

  // Earlier rounds are all still there, and the lock is free for a new writer.
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(Registry::ValueNames(kUser, "Crash\\R" + std::to_string(round)).size(),
              size_t(acknowledged[round]));
  }
  EXPECT_TRUE(Registry::WriteDword(kUser, "Crash", "after", 1));
  int total = 0;
  for (int count : acknowledged) total += count;
  RecordProperty("writes_acknowledged", total);
  RecordProperty("kills_inside_a_write", kills_inside_a_write);
}

}  // namespace
}  // namespace vor::platform
