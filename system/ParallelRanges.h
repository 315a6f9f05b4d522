#pragma once
// Runs a piece of work split into independent ranges on the processors of the machine.

#include <atomic>
#include <functional>

// The processors this process may run on (its affinity mask, so that a process confined
// to two cores counts two), at least 1.
int ProcessorCount();

// Calls body(first, end) for consecutive ranges covering 0 .. count, on up to one thread
// per processor and at most maxThreads threads when that is above 0 (never more threads
// than count / minimumPerThread), and returns when all are done. The calling thread takes
// a share; should no thread start, it does all of it.
//
// An exception thrown by body ends only its own range: ranges already running complete,
// ranges not yet begun are skipped, and once every range has finished the first exception
// is rethrown to the caller. stop, when given, is set as soon as a range throws, so that a
// body working through a long range can watch it and give up early. The caller's current
// progress (Progress.h) is current on every thread that runs a range.
void RunInRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body,
                 int maxThreads = 0, std::atomic<bool>* stop = nullptr);

// Threads for work capped at maxThreads (0: no cap): at most one per processor.
int ThreadsFor(int maxThreads);

// Hands out tasks 0 .. count - 1 one at a time, to whichever thread asks first.
class TWorkQueue {
 public:
  TWorkQueue(int count, const std::atomic<bool>* stop) : FCount(count), FStop(stop) {}
  // The next task, or -1 once every task is taken or stop is set.
  int Next() {
    if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) return -1;
    const int task = FNext++;
    return task < FCount ? task : -1;
  }

 private:
  const int FCount;
  const std::atomic<bool>* FStop;
  std::atomic<int> FNext{0};
};

// Runs worker(queue) on up to as many threads as there are tasks (and ThreadsFor(maxThreads)),
// each taking tasks from the queue as it is free, so that a slow task holds up no other;
// a worker makes what it needs for its tasks once. Exceptions and stop as RunInRanges.
void RunWorkQueue(int count, const std::function<void(TWorkQueue&)>& worker, int maxThreads = 0,
                  std::atomic<bool>* stop = nullptr);
