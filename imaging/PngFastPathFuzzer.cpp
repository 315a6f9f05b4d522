// Decodes each input both ways, the banded fast path first and libpng alone, and stops
// the run on any difference in outcome or pixels. Each input is also tried with every
// chunk's CRC put right, so that mutations reach the band index and the deflate data
// instead of being turned away by the CRC check.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/PngBandDecoder.h"
#include "imaging/PngDecoder.h"

namespace {

bool SamePicture(const GpImage& a, const GpImage& b) {
  if (a.HasImage() != b.HasImage()) return false;
  if (!a.HasImage()) return true;
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::memcmp(a.Row(0), b.Row(0), a.Bytes()) == 0;
}

void DecodeBothWays(const std::vector<uint8_t>& bytes) {
  GpImage fast;
  GpImage reference;
  const GpStatus fastStatus = DecodePng(bytes, fast);
  const GpStatus referenceStatus = DecodePngWithLibpng(bytes, reference);
  if (fastStatus != referenceStatus || !SamePicture(fast, reference)) std::abort();
  // A file the fast path turns away leaves nothing behind in the picture.
  GpImage declined;
  if (!DecodeBandedPng(bytes, declined, 2) && declined.HasImage()) std::abort();
}

std::vector<uint8_t> WithCrcsPutRight(std::vector<uint8_t> bytes) {
  for (size_t offset = 8; offset + 12 <= bytes.size();) {
    const uint32_t length = (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
                            (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
    if (length > bytes.size() - offset - 12) break;
    const auto crc =
        static_cast<uint32_t>(crc32(0, bytes.data() + offset + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) {
      bytes[offset + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    offset += 12 + size_t{length};
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  DecodeBothWays(bytes);
  DecodeBothWays(WithCrcsPutRight(bytes));
  return 0;
}
