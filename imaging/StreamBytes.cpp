#include "imaging/StreamBytes.h"

#include <algorithm>
#include <cstring>

#include "system/OutOfMemory.h"

namespace {

constexpr size_t kFirstCapacity = size_t{64} * 1024;
// The most a stream's claimed length may reserve at once: several times a 24-megapixel
// photograph's PNG. Longer streams grow from there.
constexpr size_t kMaxHintedCapacity = size_t{256} << 20;

}  // namespace

namespace {

// What the stream says is left, or 0 when it cannot tell; the position is kept.
size_t RemainingHint(IStream& stream) {
  const int64_t position = stream.Seek(0, TSeekOrigin::soCurrent);
  if (position < 0) return 0;
  const int64_t end = stream.Seek(0, TSeekOrigin::soEnd);
  stream.Seek(position, TSeekOrigin::soBeginning);
  if (end <= position) return 0;
  return static_cast<size_t>(std::min<int64_t>(end - position, int64_t{kMaxHintedCapacity}));
}

}  // namespace

GpStatus TStreamBytes::ReadToEnd(IStream& stream) {
  return OnOutOfMemory(GpStatus::OutOfMemory, [&] {
    // The stream's own idea of its length sizes the first buffer, one byte more so that
    // its end shows without growing. Nothing rests on it: reading goes on until the
    // stream delivers no more, and a stream that claims too much costs at most
    // kMaxHintedCapacity of address space, no byte of which is touched before the stream
    // fills it.
    size_t nextCapacity = std::max(kFirstCapacity, RemainingHint(stream) + 1);
    for (;;) {
      if (FSize == FCapacity) {
        if (FCapacity > kMaxImageFileBytes) return GpStatus::ValueOverflow;
        // One byte past the limit tells a stream at the limit from a longer one.
        const size_t capacity = std::min(nextCapacity, kMaxImageFileBytes + 1);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (FSize > 0) std::memcpy(grown.get(), FBytes.get(), FSize);
        FBytes = std::move(grown);
        FCapacity = capacity;
        nextCapacity = 2 * capacity;
      }
      const int64_t moved =
          stream.Read(FBytes.get() + FSize, static_cast<int64_t>(FCapacity - FSize));
      if (moved <= 0) break;
      FSize +=
          static_cast<size_t>(std::min<int64_t>(moved, static_cast<int64_t>(FCapacity - FSize)));
    }
    if (FSize > kMaxImageFileBytes) return GpStatus::ValueOverflow;
    return GpStatus::Ok;
  });
}
