#include "system/ParallelRanges.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "system/Progress.h"
#include "system/WorkerThread.h"

int ProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunInRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body,
                 int maxThreads, std::atomic<bool>* stop) {
  if (count <= 0) return;
  const int threads = ThreadsFor(maxThreads);
  const int parts = std::clamp(count / std::max(1, minimumPerThread), 1, threads);
  const auto start = [count, parts](int part) {
    return static_cast<int>(int64_t{count} * part / parts);
  };
  std::mutex errorLock;
  std::exception_ptr firstError;
  std::atomic<bool> failed{false};
  // The caller's cancel points and reports go on in the parts run on other threads.
  TProgress* const progress = CurrentProgress();
  const auto runPart = [&](int part) {
    if (failed.load()) return;
    try {
      body(start(part), start(part + 1));
    } catch (...) {
      const std::lock_guard guard(errorLock);
      if (!firstError) firstError = std::current_exception();
      failed.store(true);
      if (stop != nullptr) stop->store(true);
    }
  };
  int done = 0;  // parts handed to threads: 1 .. done
  {
    std::vector<TWorkerThread> workers;
    // A fresh thread was mostly put on the processor of the thread that started it and
    // ran only when that one waited, though the other processor was free: on two cores it
    // began 590 us after it was started at the median, kept off that processor 35 us, and
    // our own 740 x 560 file of two bands loaded in 2.1 ms rather than 1.45 at the median.
    const int caller = sched_getcpu();
    try {
      workers.reserve(static_cast<size_t>(parts - 1));
      for (int part = 1; part < parts; ++part) {
        workers.emplace_back(
            [&runPart, part, progress] {
              const TProgressScope scope(progress);
              runPart(part);
            },
            caller);
        done = part;
      }
    } catch (...) {
      // Threads or memory ran out: the parts not started are done here.
    }
    runPart(0);
    for (int part = done + 1; part < parts; ++part) runPart(part);
  }  // the threads are joined here
  if (firstError) std::rethrow_exception(firstError);
}

int ThreadsFor(int maxThreads) {
  const int processors = ProcessorCount();
  return maxThreads > 0 ? std::min(maxThreads, processors) : processors;
}

void RunWorkQueue(int count, const std::function<void(TWorkQueue&)>& worker, int maxThreads,
                  std::atomic<bool>* stop) {
  if (count <= 0) return;
  const int workers = std::min(count, ThreadsFor(maxThreads));
  TWorkQueue queue(count, stop);
  RunInRanges(
      workers, 1,
      [&](int first, int end) {
        for (int i = first; i < end; ++i) worker(queue);
      },
      workers, stop);
}
