/*
 * Holds one progress pointer per thread. A scope sets it and later puts back the earlier one; the
 * free functions report through it. A stage is begun, then given its units, then advanced, as both
 * earlier steps zero the count done.
 */
#include "system/Progress.h"

#include <algorithm>

namespace {

thread_local TProgress* CurrentThreadProgress = nullptr;

}  // namespace

double TProgress::Fraction() const noexcept {
  // Four separate loads, no snapshot: during a stage change they may mix two stages, the clamps
  // still bounding the result.
  const double from = FFrom.load(std::memory_order_relaxed);
  const double to = FTo.load(std::memory_order_relaxed);
  const int64_t units = FUnits.load(std::memory_order_relaxed);
  const int64_t done = FDone.load(std::memory_order_relaxed);
  // From 0.2 to 0.6 with 50 of 200 units done gives share 0.25 and 0.3 overall; without units,
  // from itself.
  const double share =
      units > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(units), 0.0, 1.0)
                : 0.0;
  return std::clamp(from + (to - from) * share, 0.0, 1.0);
}

void TProgress::BeginStage(double from, double to) noexcept {
  FUnits.store(0, std::memory_order_relaxed);
  FDone.store(0, std::memory_order_relaxed);
  FFrom.store(from, std::memory_order_relaxed);
  FTo.store(to, std::memory_order_relaxed);
}

void TProgress::SetStageUnits(int64_t units) noexcept {
  FDone.store(0, std::memory_order_relaxed);
  FUnits.store(units, std::memory_order_relaxed);
}

void TProgress::Advance(int64_t units) noexcept {
  FDone.fetch_add(units, std::memory_order_relaxed);
}

TProgressScope::TProgressScope(TProgress* progress) noexcept : FPrevious(CurrentThreadProgress) {
  CurrentThreadProgress = progress;
}

// Nested scopes must end in reverse order, on the thread that made them, to restore the right
// pointer.
TProgressScope::~TProgressScope() { CurrentThreadProgress = FPrevious; }

TProgress* CurrentProgress() noexcept { return CurrentThreadProgress; }

bool ProgressCancelled() noexcept {
  return CurrentThreadProgress != nullptr && CurrentThreadProgress->Cancelled();
}

void ProgressStage(double from, double to) noexcept {
  if (CurrentThreadProgress != nullptr) CurrentThreadProgress->BeginStage(from, to);
}

void ProgressUnits(int64_t units) noexcept {
  if (CurrentThreadProgress != nullptr) CurrentThreadProgress->SetStageUnits(units);
}

void ProgressAdvance(int64_t units) noexcept {
  if (CurrentThreadProgress != nullptr) CurrentThreadProgress->Advance(units);
}

void ThrowIfCancelled() {
  if (ProgressCancelled()) throw ECancelled();
}
