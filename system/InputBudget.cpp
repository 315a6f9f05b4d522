#include "system/InputBudget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "system/LargeBuffer.h"
#include "system/Limits.h"
#include "system/Sanitizers.h"

namespace {

constexpr bool kGrowthMeaningful = kResidentMemoryMeasurable;

constexpr int64_t kMiB = int64_t{1} << 20;

int64_t gBudgetMiB = 0;
TBudgetAction gAction = TBudgetAction::Abort;
bool gOverrun = false;
int gClearRefs = -1;

int64_t PeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t{usage.ru_maxrss} * 1024;
}

void Report(const char* what, int64_t peakMiB, int64_t budgetMiB) {
  std::fprintf(stderr, "==%d== ERROR: input over its memory budget: %s %lld MiB, budget %lld MiB\n",
               static_cast<int>(getpid()), what, static_cast<long long>(peakMiB),
               static_cast<long long>(budgetMiB));
  if (gAction == TBudgetAction::Abort) std::abort();
  gOverrun = true;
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

int64_t PictureInputBudgetBytes(size_t inputBytes, int64_t pictureBytes) {
  if (pictureBytes > 0) return pictureBytes + kHollowFileBaseBytes;
  return HollowFileBudget(static_cast<int64_t>(inputBytes));
}

TInputBudgetScope::TInputBudgetScope() {
  if (gBudgetMiB <= 0 || gClearRefs < 0) return;
  // The block the last input freed is kept for a picture read into its memory; each input
  // starts without it, as each command ends without it, so that no input pays for the
  // one before.
  ReleaseKeptLargeBlock();
  if (pwrite(gClearRefs, "5", 1, 0) != 1) {
    std::fprintf(stderr, "input budget: the peak could not be reset\n");
    return;
  }
  // Just reset, the peak is what the process holds now.
  FStartBytes = PeakBytes();
}

TInputBudgetScope::~TInputBudgetScope() {
  if (gBudgetMiB <= 0) return;
  const int64_t peak = PeakBytes();
  if (peak > gBudgetMiB * kMiB) {
    Report("peak", peak / kMiB, gBudgetMiB);
    return;
  }
  if (!kGrowthMeaningful || FLimitBytes < 0 || FStartBytes == 0) return;
  const int64_t growth = peak - FStartBytes;
  if (growth > FLimitBytes) Report("growth", growth / kMiB, FLimitBytes / kMiB);
}
