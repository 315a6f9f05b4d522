#include "imaging/PngFormat.h"

#include <zlib.h>

uint32_t PngCrc(std::span<const uint8_t> bytes, uint32_t crcSoFar) {
  return static_cast<uint32_t>(crc32_z(crcSoFar, bytes.data(), bytes.size()));
}
