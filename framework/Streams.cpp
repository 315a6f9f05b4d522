/*
 * Implements the stream helpers that rest on the virtual Seek and Write, and the memory stream.
 * The memory stream keeps its bytes in one block, of which FSize bytes are in use and FCapacity
 * are available. Write and SetSize enlarge it through Grow, which calls Reallocate only when the
 * capacity is too small. A new block makes pointers taken earlier from Memory or HeldBytes
 * invalid.
 */
#include "framework/Streams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "system/OutOfMemory.h"

// Measures by seeking to the end and back, so the position moves for a moment.
int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteErrorMessage);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t moved = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FBlock.get() + FPosition, static_cast<size_t>(moved));
  FPosition += moved;
  return moved;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // Subtracting avoids the overflow that FPosition + count could meet. A position beyond the limit
  // makes the right side negative, so the write is refused.
  if (count <= 0 || count > kMaxMemoryStreamSize - FPosition) return 0;
  const int64_t end = FPosition + count;
  // With size 4 and position 10, writing 3 bytes grows the size to 13, and bytes 4 to 9 read as
  // zero.
  if (end > FSize && !Grow(end)) return 0;
  std::memcpy(FBlock.get() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = FPosition;
      break;
    case TSeekOrigin::soEnd:
      base = FSize;
      break;
  }
  int64_t position = 0;
  // From the end of 10 bytes, offset -3 gives 7 and offset -11 is refused.
  if (__builtin_add_overflow(base, offset, &position) || position < 0) return -1;
  FPosition = position;
  return FPosition;
}

bool TMemoryStream::Grow(int64_t newSize) {
  if (newSize <= FCapacity) {
    FSize = newSize;  // the bytes past the old size are zero already
    return true;
  }
  // Capacity grows geometrically (so an encoder writing a little at a time copies each
  // byte a bounded number of times) but never past the stream's limit.
  const int64_t doubled = std::max(
      newSize, FCapacity > kMaxMemoryStreamSize / 2 ? kMaxMemoryStreamSize : FCapacity * 2);
  // From a capacity of 100, a need of 150 gives 200 and a need of 300 gives 300.
  const int64_t capacity = std::min(doubled, kMaxMemoryStreamSize);
  if (!Reallocate(capacity, newSize)) return false;
  FSize = newSize;
  return true;
}

// A block of capacity bytes, or of fallback bytes when that cannot be had, holding the
// bytes held now.
bool TMemoryStream::Reallocate(int64_t capacity, int64_t fallback) {
  TLargeBuffer<uint8_t> block;
  int64_t blockSize = 0;
  for (const int64_t wanted : {capacity, fallback}) {
    const bool allocated = OnOutOfMemory(false, [&] {
      block = AllocateLargeBytes(static_cast<size_t>(wanted));
      return true;
    });
    if (allocated) {
      blockSize = wanted;
      break;
    }
  }
  if (block == nullptr) return false;
  // Only the bytes in use are copied; growing relies on the rest of the new block being zero.
  // FSize must still be the old size here, so Grow sets it afterwards.
  if (FSize > 0) std::memcpy(block.get(), FBlock.get(), static_cast<size_t>(FSize));
  FBlock = std::move(block);
  FCapacity = blockSize;
  return true;
}

bool TMemoryStream::Reserve(int64_t capacity) {
  if (capacity <= FCapacity) return true;
  // The fallback equals the request, so a smaller block never counts as success.
  return capacity <= kMaxMemoryStreamSize && Reallocate(capacity, capacity);
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) {
    throw EStreamError(MemoryStreamNegativeSizeMessage(newSize));
  }
  if (newSize > kMaxMemoryStreamSize) {
    throw EStreamError(MemoryStreamTooLargeMessage(newSize, kMaxMemoryStreamSize));
  }
  if (newSize > FSize) {
    if (!Grow(newSize)) {
      throw EStreamError(MemoryStreamNotAllocatedMessage(newSize));
    }
  } else {
    // What is cut off is cleared, so that growing again finds zeros.
    if (newSize < FSize) {
      std::memset(FBlock.get() + newSize, 0, static_cast<size_t>(FSize - newSize));
    }
    FSize = newSize;
  }
  // Applies after growing too: with size 4 and position 20, SetSize(10) leaves the position at 10.
  FPosition = std::min(FPosition, newSize);
}

std::span<const uint8_t> TMemoryStream::HeldBytes() {
  if (FPosition >= FSize) return {};
  return {FBlock.get() + FPosition, static_cast<size_t>(FSize - FPosition)};
}

// Unlike SetSize(0), which keeps the block for reuse, this frees it.
void TMemoryStream::Clear() {
  FBlock.reset();
  FSize = 0;
  FCapacity = 0;
  FPosition = 0;
}
