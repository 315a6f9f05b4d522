#include "system/ParallelRanges.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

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
                 int maxThreads) {
  if (count <= 0) return;
  const int processors = ProcessorCount();
  const int threads = maxThreads > 0 ? std::min(maxThreads, processors) : processors;
  const int parts = std::clamp(count / std::max(1, minimumPerThread), 1, threads);
  const auto start = [count, parts](int part) {
    return static_cast<int>(int64_t{count} * part / parts);
  };
  int done = 0;  // parts handed to threads: 1 .. done
  {
    std::vector<std::jthread> workers;
    try {
      workers.reserve(static_cast<size_t>(parts - 1));
      for (int part = 1; part < parts; ++part) {
        workers.emplace_back(
            [&body, first = start(part), end = start(part + 1)] { body(first, end); });
        done = part;
      }
    } catch (...) {
      // Threads or memory ran out: the parts not started are done here.
    }
    body(start(0), start(1));
    for (int part = done + 1; part < parts; ++part) body(start(part), start(part + 1));
  }  // the threads are joined here
}
