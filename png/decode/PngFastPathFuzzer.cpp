// Decodes each input both ways, the banded fast path first and libpng alone, and stops
// the run on any difference in outcome or pixels. Each input is also tried with every
// chunk's CRC put right, and then with the Adler-32 put right too, so that mutations
// reach the band index and the deflate data instead of being turned away by the checks.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deflate/DeflateOwners.h"
#include "png/PngFormat.h"
#include "png/PngPixels.h"
#include "png/decode/PngBandDecoder.h"
#include "png/decode/PngDecoder.h"

namespace {

bool SamePicture(const TPngRaster& a, const TPngRaster& b) {
  if (a.HasImage() != b.HasImage()) return false;
  if (!a.HasImage()) return true;
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::memcmp(a.Row(0), b.Row(0), a.Bytes()) == 0;
}

void DecodeBothWays(const std::vector<uint8_t>& bytes) {
  TPngRaster fast;
  TPngRaster reference;
  const TPngError fastStatus = DecodePng(bytes, fast);
  const TPngError referenceStatus = DecodePngWithLibpng(bytes, reference);
  if (fastStatus != referenceStatus || !SamePicture(fast, reference)) std::abort();
  // A file the fast path turns away leaves nothing behind in the picture.
  TPngRaster declined;
  if (!DecodeBandedPng(bytes, declined, 2) && declined.HasImage()) std::abort();
}

// The caller has checked that four bytes remain.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  TByteReader reader(bytes);
  uint32_t value = 0;
  reader.TrySeek(offset);
  TryReadBigEndian32(reader, value);
  return value;
}

std::vector<uint8_t> WithCrcsPutRight(std::vector<uint8_t> bytes) {
  for (size_t offset = 8; offset + 12 <= bytes.size();) {
    const uint32_t length = BigEndian32(bytes, offset);
    if (length > bytes.size() - offset - 12) break;
    PutBigEndian32(bytes.data() + offset + 8 + length,
                   PngCrc(std::span<const uint8_t>(bytes).subspan(offset + 4, length + 4)));
    offset += 12 + size_t{length};
  }
  return bytes;
}

// Sets the Adler-32 at the end of the zlib stream to that of what the IDAT data inflates
// to when read as one stream, as libpng reads it; left alone when it does not inflate.
std::vector<uint8_t> WithAdlerPutRight(std::vector<uint8_t> bytes) {
  constexpr size_t kMostInflated = size_t{64} << 20;
  std::vector<size_t> positions;  // of each stream byte in the file
  std::vector<uint8_t> stream;
  for (size_t offset = 8; offset + 12 <= bytes.size();) {
    const uint32_t length = BigEndian32(bytes, offset);
    if (length > bytes.size() - offset - 12) break;
    if (std::memcmp(bytes.data() + offset + 4, "IDAT", 4) == 0) {
      for (size_t i = 0; i < length; ++i) positions.push_back(offset + 8 + i);
      stream.insert(stream.end(), bytes.begin() + static_cast<ptrdiff_t>(offset + 8),
                    bytes.begin() + static_cast<ptrdiff_t>(offset + 8 + length));
    }
    offset += 12 + size_t{length};
  }
  TZlibInflateStream inflater;
  if (stream.empty() || inflater.Init(MAX_WBITS) != Z_OK) return bytes;
  inflateValidate(inflater.Get(), 0);
  inflater->next_in = stream.data();
  inflater->avail_in = static_cast<uInt>(stream.size());
  std::vector<uint8_t> out(65536);
  uLong adler = adler32(0, nullptr, 0);
  size_t total = 0;
  int result = Z_OK;
  while (result == Z_OK && total < kMostInflated) {
    inflater->next_out = out.data();
    inflater->avail_out = static_cast<uInt>(out.size());
    result = inflate(inflater.Get(), Z_NO_FLUSH);
    const size_t produced = out.size() - inflater->avail_out;
    adler = adler32(adler, out.data(), static_cast<uInt>(produced));
    total += produced;
  }
  const size_t consumed = stream.size() - inflater->avail_in;
  if (result != Z_STREAM_END || consumed < 6) return bytes;
  for (size_t i = 0; i < 4; ++i) {
    bytes[positions[consumed - 4 + i]] = static_cast<uint8_t>(adler >> (24 - 8 * i));
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  DecodeBothWays(bytes);
  DecodeBothWays(WithCrcsPutRight(bytes));
  DecodeBothWays(WithCrcsPutRight(WithAdlerPutRight(bytes)));
  return 0;
}
