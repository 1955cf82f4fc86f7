// The service's folder scan on real folders: pattern, skipped entries, the per-scan limit,
// control markers and entries the service has already taken on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../../console/tests/scratch_folder.h"
#include "../script_folder_scan.h"

namespace vor::script {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScratchFolder;
using testing::WriteFile;

// Visitor that records every callback and answers from preset sets, so each test fills only the
// sets it cares about.
class RecordingVisitor : public TScanVisitor {
 public:
  bool AlreadyTaken(const std::string& name) override { return taken.count(name) > 0; }
  // Capacity runs out once as many scripts have been handled as capacity allows. The default of 1
  // << 30 never runs out in these tests.
  bool HasCapacity() override { return static_cast<int>(handled.size()) < capacity; }
  bool FailedLastTime(const std::string& name) override { return failed.count(name) > 0; }
  void PassOver(const std::string& name, const std::string& kind) override {
    passed_over.push_back(name + ": " + kind);
  }
  // A name in not_ready makes HandleScript return false and is not recorded. The not-ready test
  // shows that such an entry does not count towards the limit.
  bool HandleScript(const std::string& name) override {
    if (not_ready.count(name) > 0) return false;
    handled.push_back(name);
    return true;
  }
  // Called after each entry, and returning false ends the scan. With stop_after_pauses = 1 the
  // first call makes pauses 1, 1 < 1 is false, and the scan stops.
  bool PauseAfterEntry() override {
    ++pauses;
    return pauses < stop_after_pauses;
  }

  std::set<std::string> taken;
  std::set<std::string> failed;
  std::set<std::string> not_ready;
  std::vector<std::string> handled;
  std::vector<std::string> passed_over;
  int pauses = 0;
  int stop_after_pauses = 1 << 30;
  int capacity = 1 << 30;
};

// Scripts go into the "in/" subfolder. Mark writes an empty marker of the same name under
// "in/control/". Settings packs the folder, the control mode and the per-scan limit.
class ScanTest : public ::testing::Test {
 protected:
  ScanTest() : folder_("scan") {}
  std::string Link() const { return folder_.path() + "in/"; }
  void Drop(const std::string& name) { WriteFile(Link() + name, "PRINTF,,,,x\r\n"); }
  void Mark(const std::string& name) { WriteFile(Link() + "control/" + name, ""); }
  TScanSettings Settings(bool control, int limit) const { return {Link(), control, limit}; }

  ScratchFolder folder_;
};

// A script is any name ending in ".klf" in any case. Hidden names, names marked failed, other
// endings, a bare "klf" and a folder are all passed over. The order "C.KLF", "a.klf", "b.klf"
// shows names are taken in byte order, upper case first. The count and the pauses are each one per
// handled script.
TEST_F(ScanTest, HandlesScriptsAndPassesOverEverythingElse) {
  for (const char* name : {"b.klf", "a.klf", "C.KLF", "notes.txt", ".hidden.klf", "x.failed.klf",
                           "y.FAILED.klf", "klf", "d.klf.bak"}) {
    Drop(name);
  }
  std::filesystem::create_directories(Link() + "folder.klf");
  RecordingVisitor visitor;
  int counted = TScriptFolderScan(Settings(false, 100)).Run(visitor);
  EXPECT_THAT(visitor.handled, ElementsAre("C.KLF", "a.klf", "b.klf"));
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(visitor.pauses, 3);
}

// The limit caps the entries handled in one scan. A limit of zero or below still lets one entry
// through: limit -5 handles 1 of the 5 drops, while limit 10 handles all 5.
TEST_F(ScanTest, LimitBoundsTheEntriesOfOneScan) {
  struct Case {
    int limit;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{{2, 2}, {1, 1}, {0, 1}, {-5, 1}, {10, 5}}) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    // Each case writes the same five names again and uses a fresh visitor with nothing taken, so
    // earlier cases do not change later ones.
    for (const char* name : {"1.klf", "2.klf", "3.klf", "4.klf", "5.klf"}) Drop(name);
    RecordingVisitor visitor;
    TScriptFolderScan(Settings(false, c.limit)).Run(visitor);
    EXPECT_EQ(visitor.handled.size(), c.expected);
  }
}

// Taken entries are skipped without using up the limit: with 1 and 2 taken and a limit of 2, the
// scan handles 3 and 4.
TEST_F(ScanTest, TakenEntriesDoNotUseUpTheLimit) {
  for (const char* name : {"1.klf", "2.klf", "3.klf", "4.klf"}) Drop(name);
  RecordingVisitor visitor;
  visitor.taken = {"1.klf", "2.klf"};
  TScriptFolderScan(Settings(false, 2)).Run(visitor);
  EXPECT_THAT(visitor.handled, ElementsAre("3.klf", "4.klf"));
}

// When HasCapacity says no, the scan stops. With capacity 2 and 1.klf taken, it handles 2 and 3
// and returns 2, well under the limit of 10.
TEST_F(ScanTest, FullCapacityEndsTheScanWithoutCounting) {
  for (const char* name : {"1.klf", "2.klf", "3.klf", "4.klf"}) Drop(name);
  RecordingVisitor visitor;
  visitor.capacity = 2;
  visitor.taken = {"1.klf"};
  EXPECT_EQ(TScriptFolderScan(Settings(false, 10)).Run(visitor), 2);
  EXPECT_THAT(visitor.handled, ElementsAre("2.klf", "3.klf"));
}

// Symbolic links (dangling, to a file outside the folder, to a folder) and a FIFO go to PassOver
// with their kind and are not counted. With a limit of one, the real script after them is still
// handled.
TEST_F(ScanTest, StrayEntriesArePassedOverWithoutCountingAndNeverFollowed) {
  const std::string outside = folder_.path() + "outside.klf";
  WriteFile(outside, "PRINTF,,,,x\r\n");
  std::filesystem::create_directories(Link());
  std::filesystem::create_symlink(folder_.path() + "nowhere", Link() + "1-dangling.klf");
  std::filesystem::create_symlink(outside, Link() + "2-link.klf");
  // Opening a FIFO that has no writer blocks, so a scan that opened this entry would hang here.
  ASSERT_EQ(mkfifo((Link() + "3-fifo.klf").c_str(), 0600), 0);
  std::filesystem::create_directories(folder_.path() + "elsewhere");
  std::filesystem::create_directory_symlink(folder_.path() + "elsewhere", Link() + "4-dir.klf");
  Drop("5-script.klf");
  RecordingVisitor visitor;
  // A limit of one: the strays before the script must not use it up.
  EXPECT_EQ(TScriptFolderScan(Settings(false, 1)).Run(visitor), 1);
  EXPECT_THAT(visitor.handled, ElementsAre("5-script.klf"));
  EXPECT_THAT(visitor.passed_over,
              ElementsAre("1-dangling.klf: symbolic link", "2-link.klf: symbolic link",
                          "3-fifo.klf: FIFO", "4-dir.klf: symbolic link"));
}

// Entries that failed last time come after the others. With 1 and 2 failed and a limit of 2, the
// scan handles 3 and 4. With room for all, the fresh entries come in name order, then the failed
// ones in name order.
TEST_F(ScanTest, EntriesThatFailedLastTimeComeLast) {
  for (const char* name : {"1.klf", "2.klf", "3.klf", "4.klf"}) Drop(name);
  RecordingVisitor visitor;
  visitor.failed = {"1.klf", "2.klf"};
  TScriptFolderScan(Settings(false, 2)).Run(visitor);
  EXPECT_THAT(visitor.handled, ElementsAre("3.klf", "4.klf"));
  RecordingVisitor all;
  all.failed = {"1.klf", "3.klf"};
  TScriptFolderScan(Settings(false, 10)).Run(all);
  EXPECT_THAT(all.handled, ElementsAre("2.klf", "4.klf", "1.klf", "3.klf"));
}

// An entry HandleScript refuses is not counted and gets no pause, as pauses stays 1. With a limit
// of one, the scan goes on to 2.klf.
TEST_F(ScanTest, EntriesNotReadyDoNotCount) {
  for (const char* name : {"1.klf", "2.klf", "3.klf"}) Drop(name);
  RecordingVisitor visitor;
  visitor.not_ready = {"1.klf"};
  EXPECT_EQ(TScriptFolderScan(Settings(false, 1)).Run(visitor), 1);
  EXPECT_THAT(visitor.handled, ElementsAre("2.klf"));
  EXPECT_EQ(visitor.pauses, 1);
}

// In control mode only a script with a marker is handled. A marker whose script is missing (b.klf)
// is not handled, yet it counts and gets a pause, so Run returns 2.
TEST_F(ScanTest, ControlModeStartsOnlyAnnouncedScripts) {
  Drop("a.klf");  // no marker: never started
  Drop("c.klf");
  Mark("c.klf");
  Mark("b.klf");  // marker before its script
  RecordingVisitor visitor;
  int counted = TScriptFolderScan(Settings(true, 10)).Run(visitor);
  EXPECT_THAT(visitor.handled, ElementsAre("c.klf"));
  EXPECT_EQ(counted, 2) << "the early marker counts towards the limit";
  EXPECT_EQ(visitor.pauses, 2);
}

// The marker for b.klf sorts before c.klf and takes the only place allowed by a limit of one, so
// nothing is handled.
TEST_F(ScanTest, EarlyMarkerUsesUpALimitOfOne) {
  Drop("c.klf");
  Mark("c.klf");
  Mark("b.klf");
  RecordingVisitor visitor;
  TScriptFolderScan(Settings(true, 1)).Run(visitor);
  EXPECT_THAT(visitor.handled, IsEmpty());
}

// Markers for a hidden name and for a name marked failed are ignored and not counted, so Run
// returns 0.
TEST_F(ScanTest, HiddenAndFailedMarkersAreIgnored) {
  Drop(".h.klf");
  Mark(".h.klf");
  Drop("z.Failed.klf");
  Mark("z.Failed.klf");
  RecordingVisitor visitor;
  EXPECT_EQ(TScriptFolderScan(Settings(true, 10)).Run(visitor), 0);
}

// The first pause returns false, so the scan ends after handling one entry.
TEST_F(ScanTest, StoppingDuringThePauseEndsTheScan) {
  for (const char* name : {"1.klf", "2.klf", "3.klf"}) Drop(name);
  RecordingVisitor visitor;
  visitor.stop_after_pauses = 1;
  TScriptFolderScan(Settings(false, 10)).Run(visitor);
  EXPECT_THAT(visitor.handled, ElementsAre("1.klf"));
}

// A folder that does not exist gives an empty scan with a count of 0.
TEST_F(ScanTest, MissingFolderIsAnEmptyScan) {
  RecordingVisitor visitor;
  TScanSettings settings{folder_.path() + "nowhere/", false, 10};
  EXPECT_EQ(TScriptFolderScan(settings).Run(visitor), 0);
}

// MatchesScriptPattern wants a ".klf" ending in any case. IsMarkedFailed finds ".failed" in any
// case, whether as the last ending or before ".klf". A bare ".klf" matches here; hidden names are
// left out by the scan itself.
TEST(ScriptPatternTest, Names) {
  struct Case {
    const char* name;
    bool script;
    bool failed;
  };
  for (const Case& c : std::vector<Case>{{"a.klf", true, false},
                                         {"a.KLF", true, false},
                                         {".klf", true, false},
                                         {"a.klf.failed", false, true},
                                         {"a.FaILed.klf", true, true},
                                         {"a.csv", false, false},
                                         {"klf", false, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TScriptFolderScan::MatchesScriptPattern(c.name), c.script);
    EXPECT_EQ(TScriptFolderScan::IsMarkedFailed(c.name), c.failed);
  }
}

}  // namespace
}  // namespace vor::script
