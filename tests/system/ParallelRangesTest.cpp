// Work split into ranges: every index is handled exactly once, on no more threads than
// asked for, a process confined to one processor does everything on the calling thread,
// and an exception thrown in any range reaches the caller once the others are done.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "system/ParallelRanges.h"
#include "system/WorkerThread.h"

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

// A thread the work starts begins off the processor its starter runs on, so that it need
// not wait for that one to pause, and may then run on every processor: held off it for
// good, it could not take the processor its starter leaves idle while another program
// keeps its own busy.
TEST(ParallelRangesTest, WorkersStartOffTheCallersProcessorAndMayThenRunAnywhere) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "one processor";
  cpu_set_t two;
  CPU_ZERO(&two);
  int avoided = -1;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &two);
      if (taken++ == 0) avoided = cpu;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  std::vector<int> startedOn;     // the processor each thread ran its work on first
  std::vector<int> thenMayRunOn;  // how many of the two it may use by then
  for (int run = 0; run < 20; ++run) {
    int processor = -1;
    int allowedCount = 0;
    TWorkerThread(
        [&] {
          processor = sched_getcpu();
          cpu_set_t allowed;
          CPU_ZERO(&allowed);
          sched_getaffinity(0, sizeof allowed, &allowed);
          CPU_AND(&allowed, &allowed, &two);
          allowedCount = CPU_COUNT(&allowed);
        },
        avoided)
        .Join();
    startedOn.push_back(processor);
    thenMayRunOn.push_back(allowedCount);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(std::count(startedOn.begin(), startedOn.end(), avoided), 0);
  EXPECT_EQ(thenMayRunOn, std::vector<int>(20, 2));
}

struct TThrowingRun {
  std::vector<int> Visits;
  std::vector<std::pair<int, int>> Ranges;  // every range begun, thrown or not
  std::string Caught;                       // what reached the caller, empty for nothing
  bool Stopped = false;
};

// Runs count indices over up to threads threads; the range holding any index in throwAt
// throws once it has visited its indices.
TThrowingRun RunAndThrow(int count, int threads, const std::set<int>& throwAt) {
  TThrowingRun run;
  run.Visits.assign(static_cast<size_t>(count), 0);
  std::mutex lock;
  std::atomic<bool> stop{false};
  try {
    RunInRanges(
        count, 1,
        [&](int first, int end) {
          {
            const std::lock_guard guard(lock);
            run.Ranges.emplace_back(first, end);
            for (int i = first; i < end; ++i) ++run.Visits[static_cast<size_t>(i)];
          }
          const auto thrown = throwAt.lower_bound(first);
          if (thrown != throwAt.end() && *thrown < end) {
            throw std::runtime_error("range " + std::to_string(first));
          }
        },
        threads, &stop);
  } catch (const std::runtime_error& error) {
    run.Caught = error.what();
  }
  run.Stopped = stop.load();
  return run;
}

TEST(ParallelRangesTest, AnExceptionInAnyRangeReachesTheCallerAfterTheOthers) {
  const int processors = ProcessorCount();
  const struct {
    const char* Name;
    int Count;
    int Threads;
    std::set<int> ThrowAt;
  } cases[] = {
      {"the calling thread's range", 40, 4, {0}},
      {"a range on another thread", 40, 4, {39}},
      {"every range", 40, 4, {0, 10, 20, 30}},
      {"nothing", 40, 4, {}},
      {"a single range", 5, 1, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TThrowingRun run = RunAndThrow(c.Count, c.Threads, c.ThrowAt);
    EXPECT_EQ(run.Stopped, !c.ThrowAt.empty());
    EXPECT_LE(run.Ranges.size(), static_cast<size_t>(std::min(c.Threads, processors)));
    // Every range begun ran to its end: no index is visited twice or left half done.
    std::set<std::string> thrown;
    for (const auto& [first, end] : run.Ranges) {
      for (int i = first; i < end; ++i) EXPECT_EQ(run.Visits[static_cast<size_t>(i)], 1) << i;
      const auto at = c.ThrowAt.lower_bound(first);
      if (at != c.ThrowAt.end() && *at < end) thrown.insert("range " + std::to_string(first));
    }
    if (c.ThrowAt.empty()) {
      EXPECT_EQ(run.Caught, "");
      EXPECT_EQ(std::count(run.Visits.begin(), run.Visits.end(), 1), c.Count);
    } else {
      // One of the exceptions thrown, and only one, reached the caller.
      EXPECT_EQ(thrown.count(run.Caught), 1u) << run.Caught;
    }
  }
}

TEST(ParallelRangesTest, AnExceptionKeepsItsType) {
  EXPECT_THROW(RunInRanges(100, 1,
                           [](int first, int) {
                             if (first == 0) throw std::bad_alloc();
                           }),
               std::bad_alloc);
}

TEST(ParallelRangesTest, AWorkQueueRunsEachTaskOnceOnFewerWorkers) {
  for (const int count : {1, 3, 200}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    std::atomic<int> workers = 0;
    RunWorkQueue(
        count,
        [&](TWorkQueue& queue) {
          ++workers;
          for (int task = queue.Next(); task >= 0; task = queue.Next()) {
            ++runs[static_cast<size_t>(task)];
          }
        },
        4);
    for (const auto& run : runs) EXPECT_EQ(run.load(), 1);
    EXPECT_LE(workers.load(), std::min({count, 4, ProcessorCount()}));
  }
  // Once stop is set no further task is handed out.
  std::atomic<bool> stop = false;
  std::atomic<int> taken = 0;
  RunWorkQueue(
      1000,
      [&](TWorkQueue& queue) {
        for (int task = queue.Next(); task >= 0; task = queue.Next()) {
          if (++taken == 10) stop = true;
        }
      },
      0, &stop);
  EXPECT_GE(taken.load(), 10);
  EXPECT_LT(taken.load(), 1000);
}

}  // namespace
