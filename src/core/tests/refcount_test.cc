// Reference counting: what keeps objects alive, release orders, and releases from several
// threads at once (run this program under the thread sanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/component.h"
#include "core/frame.h"
#include "core/list.h"
#include "core/result.h"
#include "test_objects.h"
#include "vor/vor.h"

namespace {

// Checks that every object a test made has died by its end.
class RefcountTest : public ::testing::Test {
 protected:
  void SetUp() override { live_before_ = LiveObjects(); }
  void TearDown() override { EXPECT_EQ(LiveObjects(), live_before_) << "objects leaked"; }

  // A result with an attribute list of `count` attributes, handed out as a call would.
  static VorHandle ResultWithAttributes(int count) {
    VorRef<VorResult> result = VorResult::Success();
    auto list = MakeVor<VorList>(kVorTypeAttribute);
    for (int i = 0; i < count; ++i) list->AddFormattedAttribute("n", "%d", i);
    result->FileList(list.get());
    result->AddOpen();
    return result->handle();
  }

  size_t live_before_ = 0;
};

TEST_F(RefcountTest, ResultAndItsListReleaseInEitherOrder) {
  for (bool result_first : {true, false}) {
    SCOPED_TRACE(result_first ? "result first" : "list first");
    VorHandle result = ResultWithAttributes(2);
    VorHandle list = VorGetAttributes(result);
    ASSERT_NE(list, nullptr);
    VorHandle first = result_first ? result : list;
    VorHandle second = result_first ? list : result;
    VorRelease(first);
    // A released result dies; a released list lives on, held by its result.
    EXPECT_EQ(VorIsValid(first), result_first ? 0 : 1);
    ASSERT_EQ(VorIsValid(second), 1);
    if (result_first) {
      EXPECT_EQ(VorSize(list), 2) << "the list outlives the result";
    } else {
      EXPECT_EQ(VorIsCallSuccessful(result), 1);
    }
    VorRelease(second);
    EXPECT_EQ(VorIsValid(second), 0);
  }
}

TEST_F(RefcountTest, ElementsLiveWhileAListOrTheCallerHoldsThem) {
  VorHandle list = VorNewList();
  VorHandle attribute = VorNewAttribute("a", "b");
  ASSERT_EQ(VorAdd(list, attribute), 1);
  VorRelease(attribute);
  ASSERT_EQ(VorIsValid(attribute), 1) << "held by the list";
  VorHandle again = VorGetAt(list, 0);
  EXPECT_EQ(again, attribute);
  VorRelease(list);
  ASSERT_EQ(VorIsValid(again), 1) << "the caller still holds the element";
  EXPECT_EQ(ValueOf(again), "b");
  VorRelease(again);
  EXPECT_EQ(VorIsValid(again), 0);
}

TEST_F(RefcountTest, IteratorKeepsItsListAlive) {
  VorHandle list = VorNewList();
  VorHandle attribute = VorNewAttribute("a", "b");
  VorAdd(list, attribute);
  VorRelease(attribute);
  VorHandle iterator = VorGetIterator(list);
  VorRelease(list);
  ASSERT_EQ(VorIsValid(list), 1);
  VorHandle element = VorNext(iterator);
  EXPECT_EQ(ValueOf(element), "b");
  VorRelease(iterator);
  EXPECT_EQ(VorIsValid(list), 0);
  VorRelease(element);
}

TEST_F(RefcountTest, CallGuardKeepsAResultAliveDuringItsOwnCalls) {
  // Every call on a result holds it for the duration of the call and lets go afterwards;
  // the result must survive any number of calls and die on the caller's single release.
  VorHandle result = ResultWithAttributes(1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(VorIsCallSuccessful(result), 1);
    EXPECT_EQ(VorGetMessageTextLength(result), 33);
  }
  VorRelease(result);
  EXPECT_EQ(VorIsValid(result), 0);
  VorRelease(result);  // a second release of a dead handle is ignored
}

TEST_F(RefcountTest, FailedResultsAndTheirAttributesAreReleased) {
  VorHandle fake = NewFake();
  for (int i = 0; i < 50; ++i) {
    VorHandle failed = VorConnect(fake, "vor:4");
    VorHandle attributes = VorGetAttributes(failed);
    VorRelease(failed);
    VorRelease(attributes);
  }
  VorRelease(fake);
}

TEST_F(RefcountTest, ConcurrentReleasesOfSharedObjects) {
  constexpr int kThreads = 8;
  constexpr int kElements = 64;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    VorHandle list = VorNewList();
    for (int i = 0; i < kElements; ++i) {
      VorHandle attribute = VorNewAttribute("n", "v");
      VorAdd(list, attribute);
      VorRelease(attribute);
    }
    // Each thread takes its own handles on every element, then the threads race to release
    // them while the list itself is released by one of them.
    std::vector<std::vector<VorHandle>> taken(kThreads);
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kElements; ++i) taken[t].push_back(VorGetAt(list, i));
    VorHandle result = ResultWithAttributes(3);
    VorHandle result_list = VorGetAttributes(result);

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (VorHandle h : taken[t]) VorRelease(h);
        if (t == 0) VorRelease(list);
        if (t == 1) VorRelease(result);
        if (t == 2) VorRelease(result_list);
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(VorIsValid(list), 0);
    EXPECT_EQ(VorIsValid(result_list), 0);
  }
}

TEST_F(RefcountTest, ConcurrentCallsAndReleasesOnOneList) {
  // Readers take and drop elements of one list while others add references to a shared
  // element and release them: the counts stay exact under their locks.
  VorHandle list = VorNewList();
  VorHandle attribute = VorNewAttribute("n", "v");
  VorAdd(list, attribute);
  constexpr int kThreads = 6;
  constexpr int kCalls = 4000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        VorHandle element = VorGetAt(list, 0);
        if (VorGetValueLength(element) != 1) ADD_FAILURE();
        VorRelease(element);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  {
    // Only the caller's original handle and the list's hold remain (plus this check's own).
    VorRef<VorBase> element = VorUnwrap(attribute, "test");
    EXPECT_EQ(element->open_count(), 1);
    EXPECT_EQ(element->hold_count(), 2);
    VorRef<VorBase> held_list = VorUnwrap(list, "test");
    EXPECT_EQ(held_list->open_count(), 1);
    EXPECT_EQ(held_list->hold_count(), 1);
  }
  VorRelease(list);
  ASSERT_EQ(VorIsValid(attribute), 1);
  VorRelease(attribute);
  EXPECT_EQ(VorIsValid(attribute), 0);
}

}  // namespace
