// Telling a script still being written from a finished one: the lease probe, and the folder
// watch used where leases are refused.
#include "../writer_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../../console/tests/scratch_folder.h"

namespace vor::script {
namespace {

using testing::ScratchFolder;

// Each test runs twice: true takes the lease probe, false disables it so that only the folder
// watch answers.
class WriterProbeTest : public ::testing::TestWithParam<bool> {
 protected:
  WriterProbeTest() : folder_("writer-probe") {}
  bool lease() const { return GetParam(); }
  std::string Path(const std::string& name) const { return folder_.path() + name; }
  // Opens the file read-only, as the service does, and asks the probe.
  bool HasWriter(TWriterProbe& probe, const std::string& name) const {
    // The descriptor is read-only because the probe asks for a read lease on it, and any
    // open-for-write descriptor of its own would block that lease.
    const int fd = open(Path(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    const bool answer = probe.HasWriter(name, fd);
    close(fd);
    return answer;
  }
  ScratchFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Ways, WriterProbeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Lease" : "FolderWatch";
                         });

TEST_P(WriterProbeTest, AWriterThatPausesIsSeenUntilItCloses) {
  TWriterProbe probe(folder_.path());
  if (!lease()) probe.DisableLeaseProbe();
  // Without an inotify watch the FolderWatch case could only answer false, so it stops here.
  ASSERT_TRUE(lease() || probe.watching());
  const int writer = open(Path("w.klf").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "PRINTF,,,,a,\r\n", 14), 14);
  EXPECT_TRUE(HasWriter(probe, "w.klf"));
  // With no write during the pause, the probe must answer from the still-open writer and not from
  // recent activity.
  usleep(200000);  // a pause without any write
  EXPECT_TRUE(HasWriter(probe, "w.klf"));
  ASSERT_EQ(write(writer, "PRINTF,,,,b,\r\n", 14), 14);
  close(writer);
  // The close ends the writer: the lease can now be had, and IN_CLOSE_WRITE drops the name from
  // the watch.
  EXPECT_FALSE(HasWriter(probe, "w.klf"));
}

TEST_P(WriterProbeTest, AFinishedOrRenamedInScriptHasNoWriter) {
  TWriterProbe probe(folder_.path());
  if (!lease()) probe.DisableLeaseProbe();
  testing::WriteFile(Path("staged"), "PRINTF,,,,a,\r\n");
  // The script is written under another name, and IN_MOVED_TO then removes "r.klf" from the
  // watched set.
  std::filesystem::rename(Path("staged"), Path("r.klf"));
  EXPECT_FALSE(HasWriter(probe, "r.klf"));
  testing::WriteFile(Path("d.klf"), "PRINTF,,,,a,\r\n");
  EXPECT_FALSE(HasWriter(probe, "d.klf"));
}

// The lease probe stays enabled: another read-only descriptor on the file must not count as a
// writer.
TEST(WriterProbeLeaseTest, AReaderIsNoWriter) {
  ScratchFolder folder("writer-probe-reader");
  testing::WriteFile(folder.path() + "s.klf", "x");
  TWriterProbe probe(folder.path());
  const int reader = open((folder.path() + "s.klf").c_str(), O_RDONLY | O_CLOEXEC);
  const int fd = open((folder.path() + "s.klf").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(probe.HasWriter("s.klf", fd));
  close(fd);
  close(reader);
}

}  // namespace
}  // namespace vor::script
