#pragma once
// Reads what a stream holds from its position to its end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "imaging/GdiPlus.h"
#include "system/Limits.h"

class TStreamBytes {
 public:
  // Reads until the stream delivers no more, growing the buffer as bytes arrive; the
  // length the stream reports only sizes the first buffer. ValueOverflow beyond
  // kMaxImageFileBytes, OutOfMemory when the buffer cannot grow; throws what the stream
  // throws.
  GpStatus ReadToEnd(IStream& stream);
  std::span<const uint8_t> Bytes() const { return {FBytes.get(), FSize}; }

 private:
  std::unique_ptr<uint8_t[]> FBytes;
  size_t FSize = 0;
  size_t FCapacity = 0;
};
