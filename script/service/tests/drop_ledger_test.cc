// The record of scripts taken on without control files: one run per drop, across restarts.
#include "../drop_ledger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "../../console/tests/scratch_folder.h"

namespace vor::script {
namespace {

using testing::ScratchFolder;
using testing::WriteFile;

class DropLedgerTest : public ::testing::Test {
 protected:
  DropLedgerTest() : folder_("ledger") {}
  std::string Script(const std::string& name) const { return folder_.path() + name; }
  std::string State() const { return folder_.path() + "state"; }

  ScratchFolder folder_;
};

TEST_F(DropLedgerTest, SameFileIsTakenOnce) {
  WriteFile(Script("a.klf"), "one");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.Load(nullptr));
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  EXPECT_TRUE(ledger.IsTaken(Script("a.klf")));
  EXPECT_FALSE(ledger.IsTaken(Script("b.klf")));
}

TEST_F(DropLedgerTest, NewDropUnderTheSameNameIsNotTaken) {
  WriteFile(Script("a.klf"), "one");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));

  // Dropped again by a rename from elsewhere: a new inode.
  WriteFile(Script("staging"), "one");
  std::filesystem::rename(Script("staging"), Script("a.klf"));
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));

  // Rewritten in place with the same length: a new modification time.
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(Script("a.klf"), "two");
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));
}

TEST_F(DropLedgerTest, SurvivesARestart) {
  WriteFile(Script("kept.klf"), "one");
  WriteFile(Script("with space ; and $(x).klf"), "two");
  {
    TDropLedger ledger(State());
    ASSERT_TRUE(ledger.MarkTaken(Script("kept.klf"), nullptr));
    ASSERT_TRUE(ledger.MarkTaken(Script("with space ; and $(x).klf"), nullptr));
  }
  TDropLedger restarted(State());
  ASSERT_TRUE(restarted.Load(nullptr));
  EXPECT_EQ(restarted.size(), 2u);
  EXPECT_TRUE(restarted.IsTaken(Script("kept.klf")));
  EXPECT_TRUE(restarted.IsTaken(Script("with space ; and $(x).klf")));
}

TEST_F(DropLedgerTest, ReleaseAndPruneForget) {
  WriteFile(Script("a.klf"), "one");
  WriteFile(Script("b.klf"), "two");
  TDropLedger ledger(State());
  ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  ASSERT_TRUE(ledger.MarkTaken(Script("b.klf"), nullptr));
  ASSERT_TRUE(ledger.Release(Script("a.klf"), nullptr));
  EXPECT_FALSE(ledger.IsTaken(Script("a.klf")));

  std::filesystem::remove(Script("b.klf"));
  ledger.Prune();
  EXPECT_EQ(ledger.size(), 0u);
  TDropLedger reloaded(State());
  ASSERT_TRUE(reloaded.Load(nullptr));
  EXPECT_EQ(reloaded.size(), 0u) << "the pruned state is saved";
}

TEST_F(DropLedgerTest, MissingFileCannotBeTaken) {
  TDropLedger ledger(State());
  std::string error;
  EXPECT_FALSE(ledger.MarkTaken(Script("gone.klf"), &error));
  EXPECT_NE(error.find("gone.klf"), std::string::npos);
}

TEST_F(DropLedgerTest, UnwritableStateIsReported) {
  WriteFile(Script("a.klf"), "one");
  TDropLedger ledger(folder_.path() + "no/such/folder/state");
  std::string error;
  EXPECT_FALSE(ledger.MarkTaken(Script("a.klf"), &error));
  EXPECT_NE(error.find("Could not write"), std::string::npos);
  EXPECT_TRUE(ledger.IsTaken(Script("a.klf"))) << "kept in memory all the same";
}

TEST_F(DropLedgerTest, DamagedStateLinesAreSkipped) {
  WriteFile(Script("a.klf"), "one");
  {
    TDropLedger ledger(State());
    ASSERT_TRUE(ledger.MarkTaken(Script("a.klf"), nullptr));
  }
  std::string text = testing::ReadFile(State());
  WriteFile(State(), "garbage line\n1 2\n\n" + text);
  TDropLedger reloaded(State());
  ASSERT_TRUE(reloaded.Load(nullptr));
  EXPECT_EQ(reloaded.size(), 1u);
  EXPECT_TRUE(reloaded.IsTaken(Script("a.klf")));
}

}  // namespace
}  // namespace vor::script
