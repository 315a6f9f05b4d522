#include "png/decode/PngWholeStreamDecoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "deflate/DeflateFormat.h"
#include "deflate/DeflateOwners.h"
#include "png/PngFormat.h"
#include "png/PngPaeth.h"
#include "png/decode/PngChunkWalk.h"
#include "png/decode/PngRowSink.h"
#include "png/decode/PngWavefrontUnfilter.h"
#include "system/ByteReader.h"
#include "system/LargeBuffer.h"
#include "system/OutOfMemory.h"
#include "system/Progress.h"

namespace {

// The signature, then IHDR whole.
constexpr size_t kIhdrEnd =
    sizeof kPngSignature + kPngChunkHeadBytes + kPngIhdrBytes + kPngChunkCrcBytes;

// One a thread, kept: a decompressor is some 10 KiB, allocated once rather than a file.
libdeflate_decompressor* ThreadDecompressor() {
  thread_local TLibdeflateDecompressor decompressor = MakeLibdeflateDecompressor();
  return decompressor.get();
}

// What comes before the pixel data, as the path takes it.
struct TLeadingChunks {
  std::span<const uint8_t> Palette;       // PLTE, for a palette file
  std::span<const uint8_t> PaletteAlpha;  // tRNS of a palette file, when it has one
};

// The IDAT run's data, in order, when everything before it is a chunk libpng reads
// without effect on the pixels (ancillary chunks it ignores or drops, within its
// limits) or, in a palette file, one well-formed PLTE and after it at most one tRNS of
// at most as many entries. A palette in any other file (a suggestion in RGB, an error in
// gray), a transparent colour, any other critical chunk or a chunk libpng would refuse
// or drop turns the file away.
bool FindImageData(std::span<const uint8_t> bytes, uint64_t rawBytes, bool palette,
                   TLeadingChunks& leading, std::vector<std::span<const uint8_t>>& pieces) {
  TByteReader reader(bytes);
  if (!reader.TrySkip(kIhdrEnd)) return false;
  const uint64_t maxIdatBytes = std::max(kLibpngMaxChunkBytes, rawBytes);
  bool havePalette = false;
  bool haveAlpha = false;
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
      if (palette && !havePalette) return false;
      pieces.push_back(data);
      continue;
    }
    if (name == PngChunkType("PLTE")) {
      if (!palette || havePalette || haveAlpha || length == 0 || length % 3 != 0 ||
          length > 3 * 256) {
        return false;
      }
      havePalette = true;
      leading.Palette = data;
      continue;
    }
    if (name == PngChunkType("tRNS")) {
      if (!palette || !havePalette || haveAlpha || length == 0 ||
          length > leading.Palette.size() / 3) {
        return false;
      }
      haveAlpha = true;
      leading.PaletteAlpha = data;
      continue;
    }
    if (IsCriticalPngChunk(name)) return false;
  }
}

// zlib, as libpng runs it, refuses a distance beyond the window the stream's header
// states; libdeflate takes any within the bytes out so far. A header of the largest
// window, or rows that fit a smaller one, leave no such difference.
bool WindowHolds(const TZlibHeader& header, uint64_t rawBytes) {
  return header.WindowBits == kDeflateWindowBits || rawBytes <= (uint64_t{1} << header.WindowBits);
}

// A row of width pixels packed kPerByte to a byte into B,G,R,A, by a table of each byte's
// kPerByte pixels (a copy of known length, which compiles to a few moves).
template <size_t kPerByte>
void ExpandPackedRow(const uint8_t* row, size_t width, const uint32_t* table, uint8_t* out) {
  const size_t wholeBytes = width / kPerByte;
  for (size_t i = 0; i < wholeBytes; ++i) {
    std::memcpy(out + 4 * kPerByte * i, table + size_t{row[i]} * kPerByte, 4 * kPerByte);
  }
  const size_t rest = width - wholeBytes * kPerByte;
  if (rest > 0) {
    std::memcpy(out + 4 * kPerByte * wholeBytes, table + size_t{row[wholeBytes]} * kPerByte,
                4 * rest);
  }
}

// Undoes the filter of a row of pixel bytes in place; above is the row above unfiltered
// (zeros for the first row). Not inlined: inlined into Decode, its loops came out 2 to 4 %
// slower on a 1920 x 1200 gray file with alpha once Decode gave its RGB rows to the
// wavefront, 16.4 to 17.0 ms on one core against 15.0 to 16.1 this way.
[[gnu::noinline]] void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t count,
                                   size_t pixelBytes) {
  switch (filter) {
    case 1:
      for (size_t i = pixelBytes; i < count; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - pixelBytes]);
      break;
    case 2:
      for (size_t i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      break;
    case 3: {
      // The first pixel has none to its left: its own loop, so that the rest has no test.
      const size_t first = std::min(pixelBytes, count);
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
      for (size_t i = first; i < count; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - pixelBytes] + above[i]) >> 1));
      }
      break;
    }
    case 4: {
      const size_t first = std::min(pixelBytes, count);
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      for (size_t i = first; i < count; ++i) {
        row[i] = static_cast<uint8_t>(
            row[i] + PaethPredictor(row[i - pixelBytes], above[i], above[i - pixelBytes]));
      }
      break;
    }
    default:
      break;
  }
}

bool Decode(std::span<const uint8_t> bytes, const TPngSurvey& survey, TPngRaster& image,
            int threads) {
  const int depth = survey.BitDepth;
  const bool packed =
      depth < 8 && (survey.ColorType == kPngColorGray || survey.ColorType == kPngColorPalette);
  if ((depth != 8 && !packed) || survey.Interlace != 0) return false;
  size_t channels = 0;
  switch (survey.ColorType) {
    case kPngColorGray:
    case kPngColorPalette:
      channels = 1;
      break;
    case kPngColorGrayAlpha:
      channels = 2;
      break;
    case kPngColorRgb:
      channels = 3;
      break;
    case kPngColorRgba:
      channels = 4;
      break;
    default:
      return false;
  }
  const size_t width = survey.Width;
  const size_t height = survey.Height;
  const size_t rowBytes = 1 + (width * channels * static_cast<size_t>(depth) + 7) / 8;
  const size_t rawBytes = rowBytes * height;
  const bool palette = survey.ColorType == kPngColorPalette;
  TLeadingChunks leading;
  std::vector<std::span<const uint8_t>> pieces;
  if (!FindImageData(bytes, rawBytes, palette, leading, pieces)) return false;
  // libpng cuts a palette longer than the depth can index, and would then drop an alpha
  // longer than what is left.
  if (palette && leading.Palette.size() / 3 > (size_t{1} << depth)) return false;
  // One byte a pixel, as libpng expands it: a palette of 256 entries, black past the
  // file's own and opaque past its alpha; gray levels opaque.
  uint32_t lookup[256];
  for (int i = 0; i < 256; ++i) {
    const int top = (1 << depth) - 1;
    const auto level = static_cast<uint8_t>(i <= top ? i * 255 / top : 0);
    lookup[i] = BgraPixel(level, level, level, 0xFF);
    if (!palette) continue;
    const std::span<const uint8_t> colours = leading.Palette;
    const size_t at = static_cast<size_t>(i) * 3;
    const bool known = at < colours.size();
    const uint8_t alpha =
        static_cast<size_t>(i) < leading.PaletteAlpha.size() ? leading.PaletteAlpha[i] : 0xFF;
    lookup[i] = known ? BgraPixel(colours[at], colours[at + 1], colours[at + 2], alpha)
                      : BgraPixel(0, 0, 0, alpha);
  }
  std::span<const uint8_t> stream = pieces.front();
  std::vector<uint8_t> joined;
  if (pieces.size() > 1) {
    size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    joined.reserve(total);
    for (const auto& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    stream = joined;
  }
  TZlibHeader header;
  if (stream.size() < kZlibHeaderBytes || !ReadZlibHeader(stream[0], stream[1], header) ||
      !WindowHolds(header, rawBytes)) {
    return false;
  }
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
  const auto adopt = [&] {
    return image.Adopt(static_cast<int>(width), static_cast<int>(height), std::move(block)) ==
           TPngError::None;
  };
  ProgressUnits(static_cast<int64_t>(height));
  // RGB and RGBA rows are unfiltered straight into B,G,R,A against the row above as the
  // picture holds it: a 1920 x 1200 photograph's rows took two fifths of its load byte by
  // byte, then widened.
  if (channels >= 3) {
    if (threads <= 0) threads = UnfilterThreadsFor(rows, channels, width, height);
    return UnfilterRowsToBgra(rows, channels, width, height, base, threads) && adopt();
  }

  // Packed rows go a byte at a time: each byte's pixels, from a table of every byte's.
  // Unpacking each pixel by its bit offset, a 4-bit 580 x 524 screenshot took 166 us to
  // decode, Pillow 130; this way 43.
  const size_t perByte = packed ? 8 / static_cast<size_t>(depth) : 1;
  std::vector<uint32_t> byteTable(packed ? 256 * perByte : 0);
  for (size_t byte = 0; packed && byte < 256; ++byte) {
    const unsigned mask = (1u << depth) - 1;
    for (size_t i = 0; i < perByte; ++i) {
      const size_t shift = 8 - static_cast<size_t>(depth) * (i + 1);
      byteTable[byte * perByte + i] = lookup[(byte >> shift) & mask];
    }
  }
  // Each filtered row is copied out before its pixels are written, as they may overlap it.
  std::vector<uint8_t> filtered(rowBytes);
  // The row above the first is zeros, for the filters that read it.
  std::vector<uint8_t> above(std::max(rowBytes, width * 4));
  for (size_t y = 0; y < height; ++y) {
    // A cancelled decode stops between rows, as a damaged file.
    if (ProgressCancelled()) return false;
    ProgressAdvance(1);
    std::memcpy(filtered.data(), rows + y * rowBytes, rowBytes);
    uint8_t* out = base + y * width * 4;
    uint8_t* row = filtered.data() + 1;
    UnfilterRow(filtered[0], row, above.data(), rowBytes - 1, packed ? 1 : channels);
    if (channels == 2) {
      for (size_t x = 0; x < width; ++x) {
        const uint8_t level = row[2 * x];
        out[4 * x] = level;
        out[4 * x + 1] = level;
        out[4 * x + 2] = level;
        out[4 * x + 3] = row[2 * x + 1];
      }
    } else {
      if (packed) {
        const uint32_t* table = byteTable.data();
        if (depth == 1) {
          ExpandPackedRow<8>(row, width, table, out);
        } else if (depth == 2) {
          ExpandPackedRow<4>(row, width, table, out);
        } else {
          ExpandPackedRow<2>(row, width, table, out);
        }
      } else {
        for (size_t x = 0; x < width; ++x) std::memcpy(out + 4 * x, &lookup[row[x]], 4);
      }
    }
    std::memcpy(above.data(), row, rowBytes - 1);
  }
  return adopt();
}

}  // namespace

bool DecodeWholeStreamPng(std::span<const uint8_t> bytes, const TPngSurvey& survey,
                          TPngRaster& image, int threads) noexcept {
  if (OnOutOfMemory(false, [&] { return Decode(bytes, survey, image, threads); })) return true;
  image.Discard();
  return false;
}
