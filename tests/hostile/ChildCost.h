#pragma once
// Runs a piece of work in a forked child and reports what it cost: the child's peak
// resident memory beyond what it held when the work began, and what the work said of its
// outcome. The child's own peak comes from the kernel (wait4's rusage), so memory touched
// on any thread of the child counts.

#include <cstdint>
#include <functional>
#include <string>

struct TChildCost {
  std::string Outcome;    // the work's own description, or how the child ended
  int64_t PeakBytes = 0;  // peak resident memory beyond the child's memory at the start
};

// setUp runs first in the child and is not counted (starting the window and its library);
// work's result travels back through a pipe. A child killed by a signal or one that does
// not end within watchdogSeconds gives "signal N" as its outcome.
TChildCost RunMeasuredInChild(const std::function<void()>& setUp,
                              const std::function<std::string()>& work,
                              unsigned watchdogSeconds = 60);
