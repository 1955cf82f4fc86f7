// The service process against a careless or hostile drop folder: scripts still being written,
// stray entries and links, a full response folder, scripts that never end, and a stop or a
// closed terminal while they run. Real runners, claims interface, Java runtime and simulated
// claims client throughout.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "../../console/tests/installation.h"
#include "../../console/tests/sample_scripts.h"

namespace vor::script {
namespace {

using testing::ChildProcess;
using testing::Exists;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TestInstallation;
using testing::WaitUntil;
using testing::WriteFile;

// The upper bound for every wait in these tests. WaitForResponse converts it to milliseconds for
// its default.
constexpr auto kWait = std::chrono::seconds(60);

// A claim lodged, then a report walked for ever: every pass makes a real report step (reset,
// next row), so only the runner's time limit ends it.
std::string EndlessScript(const std::string& store) {
  // Store(name) gives each endless script a claim store of its own, so the runners never share
  // one.
  return testing::ClaimScript(store) +
         "createReport,0,,,ProcessingReport,\r\n"
         "STARTREPORT\r\n"
         "resetReport,0,,,\r\n"
         "getNextReportRow,0,,,\r\n"
         "REPEATREPORT\r\n";
}

// Each test gets a fresh installation named "drop-folder" and starts its own service in it.
class DropFolderTest : public ::testing::Test {
 protected:
  DropFolderTest() : inst_("drop-folder") {}

  // `base` is the script name without ".klf": "slow" maps to ResponseDir() + "slow.resp".
  std::string Response(const std::string& base) const {
    return inst_.ResponseDir() + base + ".resp";
  }
  // Polls until the response file exists. It returns false on timeout, so callers can ASSERT and
  // print the log.
  bool WaitForResponse(const std::string& base,
                       std::chrono::milliseconds wait = std::chrono::milliseconds(kWait)) const {
    return WaitUntil([&] { return Exists(Response(base)); }, wait);
  }
  // `count` is a lower bound, and tests that need an exact number check CountLogLines separately.
  bool WaitForLog(const std::string& text, int count = 1) const {
    return WaitUntil([&] { return inst_.CountLogLines(text) >= count; }, kWait);
  }
  // The setup is written before the service starts. EXPECT is used instead of ASSERT because
  // gtest's ASSERT macros need a void-returning function.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& setup = {}) {
    inst_.WriteSetup(setup);
    std::unique_ptr<ChildProcess> service = inst_.StartService();
    EXPECT_TRUE(WaitForLog("Service Started."));
    return service;
  }
  // create_directories also succeeds when the folder already exists. The returned path has no
  // trailing '/'.
  std::string Store(const std::string& name) const {
    const std::string path = inst_.root() + "store-" + name;
    std::filesystem::create_directories(path);
    return path;
  }

  TestInstallation inst_;
};

TEST_F(DropFolderTest, WriterThatHoldsTheFileOpenAndPausesGetsTheWholeScriptRun) {
  std::unique_ptr<ChildProcess> service = Start();
  const std::string path = inst_.LinkDir() + "slow.klf";
  // O_EXCL makes sure the test creates the file itself. The descriptor stays open across both
  // writes, so the service sees a half-written file held open.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string head = "PRINTF,,,,\"%s\",\"first half\"\r\n";
  const std::string tail = "PRINTF,,,,\"%s\",\"second half\"\r\n";
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::seconds(4));  // about 40 scans
  EXPECT_FALSE(Exists(Response("slow"))) << "run while still being written";
  ASSERT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  close(fd);
  ASSERT_TRUE(WaitForResponse("slow"));
  EXPECT_EQ(ReadFile(Response("slow")), "OK\r\nfirst half\r\nsecond half\r\n\r\n");
  // Although about 40 scans saw the open file, the test requires the message to be logged only
  // once.
  EXPECT_EQ(inst_.CountLogLines("Script slow.klf is still open for writing"), 1);
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script slow.klf"), 1);
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(kWait), 0);
}

TEST_F(DropFolderTest, StrayEntriesAheadOfAScriptDoNotHoldItUpAndLinksAreNotFollowed) {
  // Sorted first, with one script per scan: before, they took the only place of every scan.
  std::filesystem::create_symlink(inst_.root() + "nowhere", inst_.LinkDir() + "a-dangling.klf");
  ASSERT_EQ(mkfifo((inst_.LinkDir() + "b-fifo.klf").c_str(), 0600), 0);
  const std::string outside = inst_.root() + "outside.klf";
  WriteFile(outside, "PRINTF,,,,\"%s\",\"read through a link\"\r\n");
  // This link points at a readable script outside the folder. The test later checks that it never
  // ran and that its text is unchanged.
  std::filesystem::create_symlink(outside, inst_.LinkDir() + "c-link.klf");
  WriteFile(inst_.LinkDir() + "d-script.klf", "PRINTF,,,,\"%s\",\"ran\"\r\n");
  // With one entry per scan, a stray entry that was counted would take the scan's only place ahead
  // of d-script.
  std::unique_ptr<ChildProcess> service = Start({"FILESPERCYCLE=1"});
  ASSERT_TRUE(WaitForResponse("d-script")) << inst_.LogText();
  EXPECT_EQ(ReadFile(Response("d-script")), "OK\r\nran\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // several more scans
  EXPECT_FALSE(Exists(Response("c-link")));
  EXPECT_FALSE(Exists(Response("a-dangling")));
  EXPECT_FALSE(Exists(Response("b-fifo")));
  EXPECT_EQ(ReadFile(outside), "PRINTF,,,,\"%s\",\"read through a link\"\r\n");
  for (const char* line :
       {"Passed over a-dangling.klf: a symbolic link", "Passed over b-fifo.klf: a FIFO",
        "Passed over c-link.klf: a symbolic link"}) {
    EXPECT_EQ(inst_.CountLogLines(line), 1) << line << "\n" << inst_.LogText();
  }
  // Only d-script ran, and none of the three stray entries started a runner.
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script"), 1);
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(kWait), 0);
}

// A response folder that takes no more files: a small tmpfs filled up where mounts are
// allowed (the tests run as root), otherwise a folder below a regular file (every write into
// it fails, also for root).
class FullResponseFolder {
 public:
  // Mounting needs privilege. When the mount fails, the folder-below-a-file path is used instead.
  explicit FullResponseFolder(const TestInstallation& inst) {
    const std::string folder = inst.ResponseDir();
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0) {
      mounted_ = folder;
      const int fd = open((folder + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string block(4096, 'x');
      // Writes 4096-byte blocks until a write fails for lack of space. The empty body is intended,
      // because the loop condition does the work.
      while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
      }
      if (fd >= 0) close(fd);
      response_dir_ = folder;
      how_ = "a full 64 kB tmpfs";
    } else {
      // With "blocked" as a regular file, every create under "blocked/resp/" fails because a path
      // component is not a folder.
      WriteFile(inst.root() + "blocked", "a file, not a folder");
      response_dir_ = inst.root() + "blocked/resp/";
      how_ = "a folder below a regular file";
    }
  }
  // The lazy detach unmounts even while files on the tmpfs are still open, and only when the mount
  // succeeded.
  ~FullResponseFolder() {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }
  const std::string& response_dir() const { return response_dir_; }
  const std::string& how() const { return how_; }

 private:
  std::string mounted_;
  std::string response_dir_;
  std::string how_;
};

TEST_F(DropFolderTest, FullResponseFolderKeepsTheScriptOutOfTheScanAndTheAnswerOnDisk) {
  FullResponseFolder full(inst_);
  SCOPED_TRACE(full.how());
  inst_.WriteSetup({}, {"RESPONSEDIR=" + full.response_dir()});
  std::unique_ptr<ChildProcess> service = inst_.StartService();
  ASSERT_TRUE(WaitForLog("Service Started."));
  WriteFile(inst_.LinkDir() + "lodged.klf", testing::ClaimScript(Store("full")));
  // The answer is kept beside the renamed script as "<name>.failed.resp". The ".failed" in both
  // names keeps them out of every later scan through IsMarkedFailed.
  const std::string kept = inst_.LinkDir() + "lodged.klf.failed.resp";
  ASSERT_TRUE(WaitUntil([&] { return Exists(kept); }, kWait)) << inst_.LogText();
  EXPECT_EQ(ReadFile(kept), std::string("OK\r\n") + testing::kClaimScriptOutput + "\r\n\r\n");
  EXPECT_TRUE(Exists(inst_.LinkDir() + "lodged.klf.failed"));
  EXPECT_FALSE(Exists(inst_.LinkDir() + "lodged.klf"));
  EXPECT_TRUE(WaitForLog("ERROR The response of"));
  EXPECT_THAT(inst_.LogText(), HasSubstr(testing::kClaimScriptOutput));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Several more scans have passed, and the script still ran only once.
  EXPECT_EQ(inst_.CountLogLines("Running KOL Script lodged.klf"), 1) << "never run again";
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(kWait), 0);
}

TEST_F(DropFolderTest, EndlessScriptsDoNotStopOthersAndTheServiceStopsWhileTheyRun) {
  // Four places and an 8-second limit, so the four endless scripts fill every place.
  std::unique_ptr<ChildProcess> service = Start({"MAXRUNNERS=4", "MAXRUNSECONDS=8"});
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "endless" + std::to_string(i);
    WriteFile(inst_.LinkDir() + name + ".klf", EndlessScript(Store(name)));
  }
  ASSERT_TRUE(WaitForLog("Running KOL Script endless4.klf"));
  WriteFile(inst_.LinkDir() + "fifth.klf", "PRINTF,,,,\"%s\",\"fifth\"\r\n");
  // While all places are busy, the scan ends before counting fifth.klf. It can run only after a
  // runner frees a place.
  ASSERT_TRUE(WaitForLog("All 4 runner places are in use"));
  ASSERT_TRUE(WaitForResponse("fifth")) << inst_.LogText();
  EXPECT_EQ(ReadFile(Response("fifth")), "OK\r\nfifth\r\n\r\n");
  for (int i = 1; i <= 4; ++i) {
    const std::string base = "endless" + std::to_string(i);
    ASSERT_TRUE(WaitForResponse(base));
    const std::string response = ReadFile(Response(base));
    EXPECT_THAT(response, StartsWith("ERROR\r\n"));
    // The response must name the limit set in MAXRUNSECONDS.
    EXPECT_THAT(response, HasSubstr("cut off: it ran longer than 8 seconds"));
    EXPECT_TRUE(Exists(inst_.LinkDir() + base + ".klf.failed")) << "out of the scan";
  }

  // Four more, and a stop while they run: the service ends them, answers them and stops.
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "again" + std::to_string(i);
    WriteFile(inst_.LinkDir() + name + ".klf", EndlessScript(Store(name)));
  }
  ASSERT_TRUE(WaitForLog("Running KOL Script again4.klf"));
  // The timer starts at the stop signal, to bound how long stopping takes while four endless
  // runners are active.
  const auto stop_sent = std::chrono::steady_clock::now();
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(kWait), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stop_sent, std::chrono::seconds(30));
  EXPECT_EQ(inst_.CountLogLines("Service Stopped."), 1);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_THAT(ReadFile(Response("again" + std::to_string(i))), HasSubstr("cut off"));
  }
  // After the service exits, none of its runners may be left behind.
  EXPECT_TRUE(testing::ChildrenOf(service->pid()).empty());
}

TEST_F(DropFolderTest, ClosedTerminalStopsTheServiceInOrder) {
  std::unique_ptr<ChildProcess> service = Start();
  WriteFile(inst_.LinkDir() + "claim.klf", testing::ClaimScript(Store("hup")));
  ASSERT_TRUE(WaitForLog("Running KOL Script claim.klf"));
  // TServiceControl takes SIGHUP as a stop request, like SIGTERM. The exit code must still be 0.
  service->Signal(SIGHUP);
  EXPECT_EQ(service->Wait(kWait), 0);
  EXPECT_EQ(inst_.CountLogLines("Service Stopped."), 1);
  // Its runner was waited for: the claim's answer is there.
  EXPECT_THAT(ReadFile(Response("claim")), HasSubstr(testing::kClaimScriptOutput));
}

}  // namespace
}  // namespace vor::script
