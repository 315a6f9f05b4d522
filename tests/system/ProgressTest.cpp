// A long operation's progress: stages map their own units onto the whole, the free
// functions reach the calling thread's progress and nothing else, a scope restores the one
// before it, and the ranges run on other threads report to and watch the caller's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "system/ParallelRanges.h"
#include "system/Progress.h"

namespace {

TEST(ProgressTest, StagesFillTheirShareOfTheWholeByTheirOwnUnits) {
  TProgress progress;
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0);
  progress.BeginStage(0.2, 0.6);
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.2);  // no units yet
  progress.SetStageUnits(8);
  progress.Advance(2);
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.3);
  progress.Advance(100);  // past the stage's units: at its end, never beyond
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.6);
  progress.BeginStage(0.6, 1);
  progress.SetStageUnits(4);
  progress.Advance(3);
  EXPECT_DOUBLE_EQ(progress.Fraction(), 0.9);
  EXPECT_FALSE(progress.Cancelled());
  progress.Cancel();
  EXPECT_TRUE(progress.Cancelled());
}

TEST(ProgressTest, TheFreeFunctionsReachOnlyTheCallingThreadsProgress) {
  // Without one, nothing is cancelled and reports go nowhere.
  EXPECT_EQ(CurrentProgress(), nullptr);
  ProgressStage(0, 1);
  ProgressUnits(1);
  ProgressAdvance(1);
  EXPECT_FALSE(ProgressCancelled());
  EXPECT_NO_THROW(ThrowIfCancelled());

  TProgress outer;
  TProgress inner;
  {
    const TProgressScope outerScope(&outer);
    {
      const TProgressScope innerScope(&inner);
      ProgressStage(0, 1);
      ProgressUnits(2);
      ProgressAdvance(1);
      inner.Cancel();
      EXPECT_TRUE(ProgressCancelled());
      EXPECT_THROW(ThrowIfCancelled(), ECancelled);
      // Another thread has none of its own.
      bool otherSeesOne = true;
      std::thread([&] { otherSeesOne = CurrentProgress() != nullptr; }).join();
      EXPECT_FALSE(otherSeesOne);
    }
    EXPECT_EQ(CurrentProgress(), &outer);
    EXPECT_FALSE(ProgressCancelled());
  }
  EXPECT_EQ(CurrentProgress(), nullptr);
  EXPECT_DOUBLE_EQ(inner.Fraction(), 0.5);
  EXPECT_DOUBLE_EQ(outer.Fraction(), 0);
}

TEST(ProgressTest, RangesOnOtherThreadsReportToAndWatchTheCallersProgress) {
  TProgress progress;
  const TProgressScope scope(&progress);
  ProgressStage(0, 1);
  constexpr int kCount = 64;
  ProgressUnits(kCount);
  std::atomic<int> withTheCallers{0};
  RunInRanges(
      kCount, 1,
      [&](int first, int end) {
        if (CurrentProgress() == &progress) withTheCallers += end - first;
        ProgressAdvance(end - first);
      },
      4);
  EXPECT_EQ(withTheCallers.load(), kCount);
  EXPECT_DOUBLE_EQ(progress.Fraction(), 1);

  // Cancelled, every range sees it, on whichever thread it runs.
  progress.Cancel();
  std::atomic<int> seen{0};
  RunWorkQueue(
      8,
      [&](TWorkQueue& queue) {
        while (queue.Next() >= 0) {
          if (ProgressCancelled()) ++seen;
        }
      },
      4);
  EXPECT_EQ(seen.load(), 8);
}

}  // namespace
