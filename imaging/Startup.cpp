#include "imaging/Startup.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "imaging/GdiPlus.h"

namespace {

// The program calls these from one thread only; the lock and the atomic count keep the
// state sound should a test or a later caller start up from another thread.
std::mutex gTokenLock;
std::vector<uintptr_t> gActiveTokens;
uintptr_t gLastToken = 0;
std::atomic<int> gActiveCount{0};

}  // namespace

bool GdiplusRunning() noexcept { return gActiveCount.load(std::memory_order_acquire) > 0; }

GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output) noexcept {
  (void)output;
  if (token == nullptr || input == nullptr) return GpStatus::InvalidParameter;
  if (input->GdiplusVersion != 1) return GpStatus::UnsupportedGdiplusVersion;
  try {
    const std::lock_guard guard(gTokenLock);
    gActiveTokens.push_back(++gLastToken);
    *token = gLastToken;
    gActiveCount.store(static_cast<int>(gActiveTokens.size()), std::memory_order_release);
  } catch (...) {
    return GpStatus::OutOfMemory;
  }
  return GpStatus::Ok;
}

GpStatus GdiplusShutdown(uintptr_t token) noexcept {
  const std::lock_guard guard(gTokenLock);
  const auto found = std::find(gActiveTokens.begin(), gActiveTokens.end(), token);
  if (found == gActiveTokens.end()) return GpStatus::WrongState;
  gActiveTokens.erase(found);
  gActiveCount.store(static_cast<int>(gActiveTokens.size()), std::memory_order_release);
  return GpStatus::Ok;
}
