#include "system/PrefaultAhead.h"

#include <algorithm>
#include <system_error>

#include "system/LargeBuffer.h"
#include "system/ParallelRanges.h"

namespace {

// Large blocks are mapped in huge pages of this size, aligned to it.
constexpr size_t kStep = size_t{2} << 20;

}  // namespace

TPrefaultAhead::TPrefaultAhead(void* block, size_t bytes, size_t lead)
    : FBlock(static_cast<char*>(block)), FBytes(bytes), FLead(std::max(lead, kStep)) {
  if (block == nullptr || bytes < 2 * kStep || ProcessorCount() < 2) return;
  try {
    FThread = std::jthread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: the pages fault as they are written.
  }
}

TPrefaultAhead::~TPrefaultAhead() {
  FStop.store(true);
  FReached.fetch_add(1);
  FReached.notify_one();
}

void TPrefaultAhead::Reached(size_t offset) noexcept {
  size_t known = FReached.load(std::memory_order_relaxed);
  while (offset > known && !FReached.compare_exchange_weak(known, offset)) {
  }
  if (offset > known) FReached.notify_one();
}

void TPrefaultAhead::Run() {
  // Whole huge pages only; the ragged end faults as it is written.
  const size_t end = FBytes / kStep * kStep;
  size_t faulted = 0;
  size_t seen = FReached.load();
  while (faulted < end && !FStop.load()) {
    // Nothing before the first row is written, so that a fill failing at once costs
    // nothing.
    const size_t target = seen == 0 ? 0 : std::min(end, (seen + FLead) / kStep * kStep);
    if (faulted < target) {
      PrefaultForWriting(FBlock + faulted, target - faulted, 1);
      faulted = target;
    } else {
      FReached.wait(seen);
    }
    seen = FReached.load();
  }
}
