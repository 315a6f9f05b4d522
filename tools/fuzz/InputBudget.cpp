/*
 * Measures the peak resident memory of one input at a time against a process-wide budget.
 * SetInputBudget comes first, since it opens the descriptor through which each scope's constructor
 * resets the peak. The destructor reads the peak back and either aborts or sets a flag, which
 * TakeBudgetOverrun returns and clears.
 */
#include "tools/fuzz/InputBudget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int64_t gBudgetMiB = 0;
TBudgetAction gAction = TBudgetAction::Abort;
bool gOverrun = false;
int gClearRefs = -1;

int64_t PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. The division rounds down, so a peak of 512 MiB and 1023 KiB
  // still passes a budget of 512.
  return usage.ru_maxrss / 1024;
}

}  // namespace

void SetInputBudget(int64_t budgetMiB, TBudgetAction action) {
  gBudgetMiB = budgetMiB;
  gAction = action;
  if (gBudgetMiB > 0 && gClearRefs < 0) {
    // Writing 5 resets the peak resident size to the current one (Linux 4.0).
    gClearRefs = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (gClearRefs < 0) std::fprintf(stderr, "input budget: no /proc/self/clear_refs\n");
  }
}

bool TakeBudgetOverrun() {
  const bool overrun = gOverrun;
  gOverrun = false;
  return overrun;
}

TInputBudgetScope::TInputBudgetScope() {
  if (gBudgetMiB > 0 && gClearRefs >= 0 && pwrite(gClearRefs, "5", 1, 0) != 1) {
    std::fprintf(stderr, "input budget: the peak could not be reset\n");
  }
}

TInputBudgetScope::~TInputBudgetScope() {
  if (gBudgetMiB <= 0) return;
  const int64_t peak = PeakMiB();
  if (peak <= gBudgetMiB) return;
  std::fprintf(
      stderr, "==%d== ERROR: input over its memory budget: peak %lld MiB, budget %lld MiB\n",
      static_cast<int>(getpid()), static_cast<long long>(peak), static_cast<long long>(gBudgetMiB));
  if (gAction == TBudgetAction::Abort) std::abort();
  gOverrun = true;
}
