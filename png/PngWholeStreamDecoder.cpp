#include "png/PngWholeStreamDecoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "png/PngChunkWalk.h"
#include "png/PngFormat.h"
#include "png/PngRowUnfilter.h"
#include "system/ByteReader.h"
#include "system/LargeBuffer.h"

namespace {

// The signature, then IHDR whole.
constexpr size_t kIhdrEnd =
    sizeof kPngSignature + kPngChunkHeadBytes + kPngIhdrBytes + kPngChunkCrcBytes;
constexpr uint8_t kColorRgb = 2;
constexpr uint8_t kColorRgba = 6;
constexpr uint8_t kZlibDeflate = 8;
constexpr int kLargestWindowBits = 15;

struct TDecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};

// One a thread, kept: a decompressor is some 10 KiB, allocated once rather than a file.
libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

// The IDAT run's data, in order, when everything before it is a chunk libpng reads
// without effect on the pixels: ancillary chunks it ignores or drops, within its limits.
// A palette (a suggestion, in these forms), a transparent colour, any other critical
// chunk or a chunk libpng would refuse turns the file away.
bool FindImageData(std::span<const uint8_t> bytes, uint64_t rawBytes,
                   std::vector<std::span<const uint8_t>>& pieces) {
  TByteReader reader(bytes);
  if (!reader.TrySkip(kIhdrEnd)) return false;
  const uint64_t maxIdatBytes = std::max(kLibpngMaxChunkBytes, rawBytes);
  for (;;) {
    TPngChunkHead chunk;
    std::span<const uint8_t> data;
    if (!TryReadPngChunkHead(reader, chunk) || !IsValidPngChunkType(chunk.Type) ||
        chunk.Length > kMaxPngChunkLength) {
      return !pieces.empty();
    }
    const uint32_t length = chunk.Length;
    const uint32_t name = chunk.Type;
    const bool idat = name == PngChunkType("IDAT");
    if (!idat && !pieces.empty()) return true;  // the rows end within the run, or not at all
    if (idat ? length > maxIdatBytes : length > kLibpngMaxChunkBytes) return false;
    if (!reader.TryBytes(length, data) || !reader.TrySkip(4)) return false;
    if (idat) {
      pieces.push_back(data);
      continue;
    }
    if (IsCriticalPngChunk(name) || name == PngChunkType("tRNS")) return false;
  }
}

// zlib, as libpng runs it, refuses a distance beyond the window the stream's header
// states; libdeflate takes any within the bytes out so far. A header of the largest
// window, or rows that fit a smaller one, leave no such difference.
bool WindowHolds(uint8_t method, uint64_t rawBytes) {
  if ((method & 0x0F) != kZlibDeflate) return false;
  const int windowBits = (method >> 4) + 8;
  return windowBits <= kLargestWindowBits &&
         (windowBits == kLargestWindowBits || rawBytes <= (uint64_t{1} << windowBits));
}

uint8_t Paeth(uint8_t left, uint8_t up, uint8_t upLeft) {
  const int p = int{left} + up - upLeft;
  const int toLeft = std::abs(p - left);
  const int toUp = std::abs(p - up);
  const int toUpLeft = std::abs(p - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

// Undoes an RGB row's filter in place; above is the row above unfiltered (zeros for the
// first row).
void UnfilterRgbRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t count) {
  constexpr size_t kPixel = 3;
  switch (filter) {
    case 1:
      for (size_t i = kPixel; i < count; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - kPixel]);
      break;
    case 2:
      for (size_t i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      break;
    case 3:
      for (size_t i = 0; i < count; ++i) {
        const int left = i >= kPixel ? row[i - kPixel] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + above[i]) >> 1));
      }
      break;
    case 4:
      for (size_t i = 0; i < count; ++i) {
        const uint8_t left = i >= kPixel ? row[i - kPixel] : 0;
        const uint8_t upLeft = i >= kPixel ? above[i - kPixel] : 0;
        row[i] = static_cast<uint8_t>(row[i] + Paeth(left, above[i], upLeft));
      }
      break;
    default:
      break;
  }
}

bool Decode(std::span<const uint8_t> bytes, const TPngSurvey& survey, TPngRaster& image) {
  if (survey.BitDepth != 8 || survey.Interlace != 0 ||
      (survey.ColorType != kColorRgb && survey.ColorType != kColorRgba)) {
    return false;
  }
  const size_t width = survey.Width;
  const size_t height = survey.Height;
  const size_t channels = survey.ColorType == kColorRgba ? 4 : 3;
  const size_t rowBytes = 1 + width * channels;
  const size_t rawBytes = rowBytes * height;
  std::vector<std::span<const uint8_t>> pieces;
  if (!FindImageData(bytes, rawBytes, pieces)) return false;
  std::span<const uint8_t> stream = pieces.front();
  std::vector<uint8_t> joined;
  if (pieces.size() > 1) {
    size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    joined.reserve(total);
    for (const auto& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    stream = joined;
  }
  if (stream.size() < 2 || !WindowHolds(stream[0], rawBytes)) return false;
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (decompressor == nullptr) return false;

  // The rows are inflated into the picture's own block, made a row's filter byte longer
  // for each row; RGB rows at its end, so that each row is widened to B,G,R,A ahead of
  // the rows still to come.
  const size_t pictureBytes = width * 4 * height;
  const size_t blockBytes = pictureBytes + height;
  TLargeBuffer<uint8_t> block = AllocateLargeBytes(blockBytes);
  uint8_t* base = block.get();
  uint8_t* rows = base + (blockBytes - rawBytes);
  size_t inflated = 0;
  if (libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), rows, rawBytes,
                                 &inflated) != LIBDEFLATE_SUCCESS ||
      inflated != rawBytes) {
    return false;
  }
  for (size_t y = 0; y < height; ++y) {
    if (rows[y * rowBytes] > kPngLastFilterType) return false;
  }

  // Each filtered row is copied out before its pixels are written, as they may overlap it.
  std::vector<uint8_t> filtered(rowBytes);
  // The row above the first is zeros, for the filters that read it.
  std::vector<uint8_t> above(channels == 3 ? rowBytes : width * 4);
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(filtered.data(), rows + y * rowBytes, rowBytes);
    uint8_t* out = base + y * width * 4;
    if (channels == 4) {
      UnfilterRgbaRowToBgra(filtered[0], filtered.data() + 1,
                            y > 0 ? out - width * 4 : above.data(), out, width);
      continue;
    }
    uint8_t* row = filtered.data() + 1;
    UnfilterRgbRow(filtered[0], row, above.data(), rowBytes - 1);
    for (size_t x = 0; x < width; ++x) {
      out[4 * x] = row[3 * x + 2];
      out[4 * x + 1] = row[3 * x + 1];
      out[4 * x + 2] = row[3 * x];
      out[4 * x + 3] = 0xFF;
    }
    std::memcpy(above.data(), row, rowBytes - 1);
  }
  return image.Adopt(static_cast<int>(width), static_cast<int>(height), std::move(block)) ==
         TPngError::None;
}

}  // namespace

bool DecodeWholeStreamPng(std::span<const uint8_t> bytes, const TPngSurvey& survey,
                          TPngRaster& image) noexcept {
  try {
    if (Decode(bytes, survey, image)) return true;
  } catch (const std::bad_alloc&) {
  }
  image.Discard();
  return false;
}
