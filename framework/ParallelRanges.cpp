#include "imaging/ParallelRanges.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

void RunInRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int parts = std::clamp(count / std::max(1, minimumPerThread), 1, processors);
  const auto start = [count, parts](int part) {
    return static_cast<int>(int64_t{count} * part / parts);
  };
  int done = 0;  // parts handed to threads: 1 .. done
  {
    std::vector<std::jthread> threads;
    try {
      for (int part = 1; part < parts; ++part) {
        threads.emplace_back(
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
