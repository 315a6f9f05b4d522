#include "imaging/StreamBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kFirstCapacity = size_t{64} * 1024;

}  // namespace

GpStatus TStreamBytes::ReadToEnd(IStream& stream) noexcept {
  try {
    for (;;) {
      if (FSize == FCapacity) {
        if (FCapacity > kMaxImageFileBytes) return GpStatus::ValueOverflow;
        // One byte past the limit tells a stream at the limit from a longer one.
        const size_t capacity =
            std::min(std::max(kFirstCapacity, 2 * FCapacity), kMaxImageFileBytes + 1);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (FSize > 0) std::memcpy(grown.get(), FBytes.get(), FSize);
        FBytes = std::move(grown);
        FCapacity = capacity;
      }
      const int64_t moved =
          stream.Read(FBytes.get() + FSize, static_cast<int64_t>(FCapacity - FSize));
      if (moved <= 0) break;
      FSize +=
          static_cast<size_t>(std::min<int64_t>(moved, static_cast<int64_t>(FCapacity - FSize)));
    }
  } catch (const std::bad_alloc&) {
    return GpStatus::OutOfMemory;
  } catch (...) {
    // A stream that throws instead of reporting the end.
    return GpStatus::Win32Error;
  }
  if (FSize > kMaxImageFileBytes) return GpStatus::ValueOverflow;
  return GpStatus::Ok;
}
