// The record of scripts taken on without control files: one run per drop, across restarts.
#include "../drop_ledger.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "../../console/tests/scratch_folder.h"

namespace vor::script {
namespace {

using testing::ScratchFolder;
using testing::WriteFile;

// Fixture in which each test gets its own scratch folder named "ledger". Script and State append
// to that folder's path, so the scripts and the state file sit side by side, and the state file is
// always called "state".
class DropLedgerTest : public ::testing::Test {
 protected:
  DropLedgerTest() : folder_("ledger") {}
  std::string Script(const std::string& name) const { return folder_.path() + name; }
  std::string State() const { return folder_.path() + "state"; }

  ScratchFolder folder_;
};

// A drop is marked taken by path. IsTaken is true only for that path, and another name in the same
// folder stays untaken. Load succeeds even though no state file has been written yet.
TEST_F(DropLedgerTest, SameFileIsTakenOnce) {
  WriteFile(Script("a.klf"), "one");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.Load(nullptr));
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  EXPECT_TRUE(ledger.IsTaken(Script("a.klf")));
  EXPECT_FALSE(ledger.IsTaken(Script("b.klf")));
}

// Being taken is tied to the file behind the name, not to the name alone: a rename onto the name
// and an in-place rewrite each make the path untaken again. No Load is called here, so MarkTaken
// works on a ledger that was never loaded.
TEST_F(DropLedgerTest, NewDropUnderTheSameNameIsNotTaken) {
  WriteFile(Script("a.klf"), "one");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));

  // Dropped again by a rename from elsewhere: a new inode.
  WriteFile(Script("staging"), "one");
  // Renaming a staged file over a.klf puts a different file under the name. Its inode differs from
  // the recorded one, even though the name and the contents "one" are the same.
  std::filesystem::rename(Script("staging"), Script("a.klf"));
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));

  // Rewritten in place with the same length: a new modification time.
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  // The pause lets the clock move on, so the rewrite gets a later modification time. "one" and
  // "two" are both three bytes long, so the size alone could not tell the two drops apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(Script("a.klf"), "two");
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));
}

// Entries persist in the state file: a second ledger on the same path sees all three after Load.
// The names hold spaces, a semicolon, shell-like text, a real newline and a literal backslash-n,
// so the stored form must read back byte for byte and keep the two newline forms distinct.
TEST_F(DropLedgerTest, SurvivesARestart) {
  WriteFile(Script("kept.klf"), "one");
  WriteFile(Script("with space ; and $(x).klf"), "two");
  WriteFile(Script("line\nbreak \\n.klf"), "three");
  {
    TDropLedger ledger(State());
    ASSERT_TRUE(ledger.MarkTaken(Script("line\nbreak \\n.klf"), nullptr));
    ASSERT_TRUE(ledger.MarkTaken(Script("kept.klf"), nullptr));
    ASSERT_TRUE(ledger.MarkTaken(Script("with space ; and $(x).klf"), nullptr));
  }
  TDropLedger restarted(State());
  ASSERT_TRUE(restarted.Load(nullptr));
  // Exactly three entries read back: none lost, and none split apart by the newline in a name.
  EXPECT_EQ(restarted.size(), 3u);
  EXPECT_TRUE(restarted.IsTaken(Script("line\nbreak \\n.klf")));
  EXPECT_TRUE(restarted.IsTaken(Script("kept.klf")));
  EXPECT_TRUE(restarted.IsTaken(Script("with space ; and $(x).klf")));
}

// Release forgets one entry at once. Prune drops entries whose file no longer exists, and the
// reload shows that Prune also saves the state.
TEST_F(DropLedgerTest, ReleaseAndPruneForget) {
  WriteFile(Script("a.klf"), "one");
  WriteFile(Script("b.klf"), "two");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  ASSERT_TRUE(ledger.MarkTaken(Script("b.klf"), nullptr));
  ASSERT_TRUE(ledger.Release(Script("a.klf"), nullptr));
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));

  // b.klf is still marked taken but its file is gone, so Prune removes it and leaves the ledger
  // empty.
  std::filesystem::remove(Script("b.klf"));
  ledger.Prune();
  EXPECT_EQ(ledger.size(), 0u);
  TDropLedger reloaded(State());
  ASSERT_TRUE(reloaded.Load(nullptr));
  EXPECT_EQ(reloaded.size(), 0u) << "the pruned state is saved";
}

// MarkTaken fails for a path that has no file, and the error it writes names that path.
TEST_F(DropLedgerTest, MissingFileCannotBeTaken) {
  TDropLedger ledger(State());
  std::string error;
  EXPECT_FALSE(ledger.MarkTaken(Script("gone.klf"), &error));
  EXPECT_NE(error.find("gone.klf"), std::string::npos);
}

// The state path's parent folders do not exist, so saving fails with a message containing "Could
// not write". The entry is still kept in memory, so IsTaken answers true for the rest of this
// ledger's life.
TEST_F(DropLedgerTest, UnwritableStateIsReported) {
  WriteFile(Script("a.klf"), "one");
  TDropLedger ledger(folder_.path() + "no/such/folder/state");
  std::string error;
  EXPECT_FALSE(ledger.MarkTaken(Script("a.klf"), &error));
  EXPECT_NE(error.find("Could not write"), std::string::npos);
  EXPECT_TRUE(ledger.IsTaken(Script("a.klf"))) << "kept in memory all the same";
}

// Load skips lines it cannot use: a line of words, a line with too few fields and an empty line
// are put before a genuine entry, and only that entry is read.
TEST_F(DropLedgerTest, DamagedStateLinesAreSkipped) {
  WriteFile(Script("a.klf"), "one");
  {
    TDropLedger ledger(State());
    ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  }
  // The genuine line comes from a real save, so the damaged lines are tested against the ledger's
  // own format.
  std::string text = testing::ReadFile(State());
  WriteFile(State(), "garbage line\n1 2\n\n" + text);
  TDropLedger reloaded(State());
  ASSERT_TRUE(reloaded.Load(nullptr));
  EXPECT_EQ(reloaded.size(), 1u);
  EXPECT_TRUE(reloaded.IsTaken(Script("a.klf")));
}

// Each taken script may record the process running it. After a restart, Unwatched lists entries
// whose runner is gone or was never set. It leaves out live runners, ended runs and runners whose
// id is in the set it is given.
TEST_F(DropLedgerTest, RunnersAreRecordedAndRunsWhoseRunnerIsGoneAreUnwatched) {
  for (const char* name : {"live.klf", "dead.klf", "never.klf", "over.klf", "own.klf"}) {
    WriteFile(Script(name), name);
  }
  // A process that has ended: a child reaped at once.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  std::optional<TProcessIdentity> dead_identity = TProcessIdentity::Of(dead);
  int status = 0;
  waitpid(dead, &status, 0);
  ASSERT_TRUE(dead_identity.has_value());
  EXPECT_FALSE(dead_identity->IsAlive());
  const std::optional<TProcessIdentity> me = TProcessIdentity::Of(getpid());
  ASSERT_TRUE(me.has_value());
  EXPECT_TRUE(me->IsAlive());
  // The same pid with a different start time reads as not alive, so a reused process id is not
  // mistaken for the recorded runner.
  EXPECT_FALSE((TProcessIdentity{getpid(), me->start_ticks + 1}).IsAlive()) << "a reused id";
  {
    TDropLedger ledger(State());
    for (const char* name : {"live.klf", "dead.klf", "never.klf", "over.klf", "own.klf"}) {
      ASSERT_TRUE(ledger.MarkTaken(Script(name), nullptr));
    }
    ledger.SetRunner(Script("live.klf"), *me);
    ledger.SetRunner(Script("dead.klf"), *dead_identity);
    ledger.SetRunner(Script("over.klf"), *dead_identity);
    ledger.MarkEnded(Script("over.klf"));
    // The runner id 12345 is the one passed to Unwatched below, so own.klf is expected to be left
    // out.
    ledger.SetRunner(Script("own.klf"), TProcessIdentity{12345, 0});
  }
  TDropLedger restarted(State());
  ASSERT_TRUE(restarted.Load(nullptr));
  std::vector<std::string> unwatched;
  for (const auto& [path, entry] : restarted.Unwatched({12345})) unwatched.push_back(path);
  // Only dead.klf (runner gone) and never.klf (no runner) are expected, in that order. live.klf
  // has a live runner, over.klf has ended, and own.klf is excluded by the id set.
  EXPECT_EQ(unwatched, (std::vector<std::string>{Script("dead.klf"), Script("never.klf")}));
  EXPECT_TRUE(restarted.IsInProgress(Script("live.klf")));
  // MarkEnded ends the run but keeps the drop taken.
  EXPECT_FALSE(restarted.IsInProgress(Script("over.klf")));
  EXPECT_TRUE(restarted.IsTaken(Script("over.klf")));
  // taken_ns is set when the drop is taken, and it survives the restart.
  EXPECT_GT(restarted.Find(Script("dead.klf"))->taken_ns, 0);
}

// A hand-written state line has only device, inode, size, modification time and path, with no
// runner fields. It loads as taken and already ended, so it is neither in progress nor unwatched.
TEST_F(DropLedgerTest, EntriesOfAnOlderServiceReadAsEnded) {
  WriteFile(Script("a.klf"), "one");
  const std::optional<TDropIdentity> id = TDropLedger::Identify(Script("a.klf"));
  ASSERT_TRUE(id.has_value());
  WriteFile(State(), std::to_string(id->device) + " " + std::to_string(id->inode) + " " +
                         std::to_string(id->size) + " " + std::to_string(id->mtime_ns) + " " +
                         Script("a.klf") + "\n");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.Load(nullptr));
  EXPECT_TRUE(ledger.IsTaken(Script("a.klf")));
  EXPECT_FALSE(ledger.IsInProgress(Script("a.klf")));
  EXPECT_TRUE(ledger.Unwatched({}).empty());
}

// A symbolic link sits at the state path plus ".tmp". After MarkTaken the link's target still
// holds "keep", and the state file can be read and written by its owner only.
TEST_F(DropLedgerTest, StateFileIsPrivateAndNeverWrittenThroughALink) {
  WriteFile(Script("a.klf"), "one");
  WriteFile(Script("victim"), "keep");
  std::filesystem::create_symlink(Script("victim"), State() + ".tmp");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  EXPECT_EQ(testing::ReadFile(Script("victim")), "keep");
  EXPECT_EQ(std::filesystem::status(State()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace vor::script
