// Work split into ranges: every index is handled exactly once, on no more threads than
// asked for, and a process confined to one processor does everything on the calling
// thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "system/ParallelRanges.h"

namespace {

struct TRun {
  std::vector<int> Visits;
  std::set<std::thread::id> Threads;
};

TRun RunAndRecord(int count, int minimumPerThread, int maxThreads) {
  TRun run;
  run.Visits.assign(static_cast<size_t>(std::max(count, 0)), 0);
  std::mutex lock;
  RunInRanges(
      count, minimumPerThread,
      [&](int first, int end) {
        const std::lock_guard guard(lock);
        run.Threads.insert(std::this_thread::get_id());
        for (int i = first; i < end; ++i) ++run.Visits[static_cast<size_t>(i)];
      },
      maxThreads);
  return run;
}

TEST(ParallelRangesTest, EveryIndexOnceOnNoMoreThreadsThanAllowed) {
  const struct {
    int Count;
    int MinimumPerThread;
    int MaxThreads;
    size_t MostThreads;
  } cases[] = {
      {1, 1, 0, 1},    {7, 1, 0, 7},  {1000, 1, 0, 1000}, {1000, 400, 0, 2}, {1000, 1, 2, 2},
      {1000, 1, 1, 1}, {5, 10, 0, 1}, {0, 1, 0, 0},       {-3, 1, 0, 0},     {99991, 7, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Count << " / " << c.MinimumPerThread << " / " << c.MaxThreads);
    const TRun run = RunAndRecord(c.Count, c.MinimumPerThread, c.MaxThreads);
    EXPECT_EQ(std::count(run.Visits.begin(), run.Visits.end(), 1),
              static_cast<long>(run.Visits.size()));
    EXPECT_LE(run.Threads.size(), c.MostThreads);
    EXPECT_LE(run.Threads.size(), static_cast<size_t>(ProcessorCount()));
  }
}

TEST(ParallelRangesTest, AProcessOnOneProcessorWorksOnTheCallingThread) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  const int processors = ProcessorCount();
  EXPECT_EQ(processors, CPU_COUNT(&original));
  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  EXPECT_EQ(ProcessorCount(), 1);
  const TRun run = RunAndRecord(1000, 1, 0);
  EXPECT_EQ(std::count(run.Visits.begin(), run.Visits.end(), 1), 1000);
  EXPECT_EQ(run.Threads, std::set<std::thread::id>{std::this_thread::get_id()});

  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(ProcessorCount(), processors);
}

}  // namespace
