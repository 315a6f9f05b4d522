/*
 * Copies byte ranges out of memory or an open file, refusing a range that does not lie wholly
 * inside the source.
 */
#include "bmp/BmpSource.h"

#include <cstring>

#include "system/PosixIo.h"

bool TBmpMemorySource::ReadAt(uint64_t offset, void* out, size_t count) const {
  // Subtracting only after the first test avoids a sum offset + count that could wrap.
  if (offset > FBytes.size() || count > FBytes.size() - offset) return false;
  if (count > 0) std::memcpy(out, FBytes.data() + offset, count);
  return true;
}

bool TBmpFileSource::ReadAt(uint64_t offset, void* out, size_t count) const {
  if (offset > FSize || count > FSize - offset) return false;
  const TIoResult result = ReadFullyAt(FHandle, out, static_cast<int64_t>(count),
                                       static_cast<int64_t>(FByteOffset + offset));
  return result.Error == 0 && result.Count == static_cast<int64_t>(count);
}
