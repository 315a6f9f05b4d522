#include "bmp/BmpPixels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "bmp/BmpError.h"
#include "bmp/BmpMasks.h"
#include "system/ParallelRanges.h"
#include "system/Progress.h"
#include "system/SpeedPolicy.h"

namespace {

// Each row decoder turns count pixels at src into out, reading only the bytes those
// pixels occupy.

// The pixels of every byte of packed indexes, 8 / Bits words each, so that a whole byte
// takes one copy rather than a shift, mask and lookup a pixel: the new image of a
// 4000 x 3000 1-bit file took 4.1 ms rather than 5.3, on one core as on two.
template <int Bits>
std::vector<uint32_t> PackedByteTable(const std::array<uint32_t, 256>& colours) {
  constexpr int perByte = 8 / Bits;
  constexpr unsigned fieldMask = (1u << Bits) - 1;
  std::vector<uint32_t> table(256 * perByte);
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (int i = 0; i < perByte; ++i) {
      table[byte * perByte + i] = colours[(byte >> (8 - Bits * (i + 1))) & fieldMask];
    }
  }
  return table;
}

template <int Bits>
void DecodeIndexedRow(const uint8_t* src, uint32_t* out, uint64_t count,
                      const std::vector<uint32_t>& byteTable) {
  constexpr int perByte = 8 / Bits;
  uint64_t x = 0;
  for (; x + perByte <= count; x += perByte) {
    std::memcpy(out + x, byteTable.data() + size_t{*src++} * perByte, perByte * 4);
  }
  // The last byte's leading fields are its first pixels.
  if (x < count) std::memcpy(out + x, byteTable.data() + size_t{*src} * perByte, (count - x) * 4);
}

void Decode8BitRow(const uint8_t* src, uint32_t* out, uint64_t count,
                   const std::array<uint32_t, 256>& colours) {
  for (uint64_t x = 0; x < count; ++x) out[x] = colours[src[x]];
}

constexpr uint32_t kWords16 = 65536;

template <typename Convert>
void Decode16BitRow(const uint8_t* src, uint32_t* out, uint64_t count, Convert convert) {
  for (uint64_t x = 0; x < count; ++x) {
    out[x] = convert(src[2 * x] | (uint32_t{src[2 * x + 1]} << 8));
  }
}

void Decode24BitRowScalar(const uint8_t* src, uint32_t* out, uint64_t count) {
  if (count == 0) return;
  // A four-byte load per pixel is safe for all but the last, whose fourth byte may lie
  // past the data.
  uint64_t x = 0;
  for (; x + 1 < count; ++x) {
    uint32_t word;
    std::memcpy(&word, src + 3 * x, 4);
    out[x] = word & 0x00FFFFFF;
  }
  const uint8_t* last = src + 3 * x;
  out[x] = last[0] | (uint32_t{last[1]} << 8) | (uint32_t{last[2]} << 16);
}

#if defined(__SSE2__)
// Sixteen pixels from their 48 bytes at a time, each group of four spread into words by
// one byte shuffle: the rows of a 1024 x 768 picture decoded into a raster in cache in
// 0.044 ms on one core, against 0.23 with a word load a pixel and 0.16 with SSE2's byte
// shifts. SSSE3 is not in the baseline the program is built for: the processor is asked.
__attribute__((target("ssse3"))) void Decode24BitRowSsse3(const uint8_t* src, uint32_t* out,
                                                          uint64_t count) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  uint64_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(src + 3 * x);
    const __m128i first = _mm_loadu_si128(in);
    const __m128i second = _mm_loadu_si128(in + 1);
    const __m128i third = _mm_loadu_si128(in + 2);
    auto* words = reinterpret_cast<__m128i*>(out + x);
    _mm_storeu_si128(words, _mm_shuffle_epi8(first, spread));
    _mm_storeu_si128(words + 1, _mm_shuffle_epi8(_mm_alignr_epi8(second, first, 12), spread));
    _mm_storeu_si128(words + 2, _mm_shuffle_epi8(_mm_alignr_epi8(third, second, 8), spread));
    _mm_storeu_si128(words + 3, _mm_shuffle_epi8(_mm_srli_si128(third, 4), spread));
  }
  Decode24BitRowScalar(src + 3 * x, out + x, count - x);
}

const bool kHasSsse3 = [] {
  __builtin_cpu_init();  // the processor's features may not be known yet at static start-up
  return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

void Decode24BitRow(const uint8_t* src, uint32_t* out, uint64_t count) {
#if defined(__SSE2__)
  if (kHasSsse3) {
    Decode24BitRowSsse3(src, out, count);
    return;
  }
#endif
  Decode24BitRowScalar(src, out, count);
}

void Decode32BitRow(const uint8_t* src, uint32_t* out, uint64_t count) {
  std::memcpy(out, src, count * 4);
}

void Decode32BitOpaqueRow(const uint8_t* src, uint32_t* out, uint64_t count) {
  std::memcpy(out, src, count * 4);
  for (uint64_t x = 0; x < count; ++x) out[x] &= 0x00FFFFFF;
}

void Decode32BitMaskedRow(const uint8_t* src, uint32_t* out, uint64_t count,
                          const TBmpChannels& channels) {
  for (uint64_t x = 0; x < count; ++x) {
    uint32_t word;
    std::memcpy(&word, src + 4 * x, 4);
    out[x] = channels.Pixel(word);
  }
}

// Pixel data is decoded in bands of file rows, one band per thread; a file that is not in
// memory is read by each band in pieces of its own.
constexpr uint64_t kPieceBytes = kBmpReadPieceBytes;

// Hands out byte ranges of the pixel data, in increasing order within one band.
class TPixelDataWindow {
 public:
  TPixelDataWindow(const TBmpSource& source, uint64_t dataOffset, uint64_t bandEnd)
      : FSource(source), FMemory(source.Memory()), FDataOffset(dataOffset), FBandEnd(bandEnd) {}

  // count (at most kPieceBytes) bytes from start, which lie within the data; null when
  // the source fails to deliver them.
  const uint8_t* Bytes(uint64_t start, uint64_t count) {
    if (!FMemory.empty()) return FMemory.data() + FDataOffset + start;
    if (start < FBufferStart || start + count > FBufferStart + FBufferLength) {
      // Read ahead as far as the band goes, a piece at a time.
      const uint64_t length = std::max(count, std::min(kPieceBytes, FBandEnd - start));
      if (FBuffer.size() < length) FBuffer.resize(length);
      if (!FSource.ReadAt(FDataOffset + start, FBuffer.data(), length)) return nullptr;
      FBufferStart = start;
      FBufferLength = length;
    }
    return FBuffer.data() + (start - FBufferStart);
  }

 private:
  const TBmpSource& FSource;
  std::span<const uint8_t> FMemory;
  uint64_t FDataOffset;
  uint64_t FBandEnd;  // where this band's bytes end in the data, at most its size
  std::vector<uint8_t> FBuffer;
  uint64_t FBufferStart = 0;
  uint64_t FBufferLength = 0;
};

struct TRowLayout {
  uint64_t Width = 0;
  uint64_t Height = 0;
  uint64_t Bits = 0;
  uint64_t RowBytes = 0;     // with the padding to four bytes
  uint64_t PiecePixels = 0;  // a whole number of bytes, at most kPieceBytes
  uint64_t DataSize = 0;
};

// Throws std::bad_alloc; returns false when the source fails.
template <typename DecodeRow>
bool DecodeBand(const TBmpHeader& header, const TRowLayout& layout, const TBmpSource& source,
                uint64_t dataOffset, uint32_t* pixels, uint64_t firstRow, uint64_t endRow,
                bool setAlpha, bool zeroed, const DecodeRow& decodeRow) {
  const uint64_t bandEnd = std::min(layout.DataSize, endRow * layout.RowBytes);
  TPixelDataWindow window(source, dataOffset, bandEnd);
  for (uint64_t fileRow = firstRow; fileRow < endRow; ++fileRow) {
    // A cancelled read stops between rows, as a source that failed.
    if (ProgressCancelled()) return false;
    ProgressAdvance(1);
    const uint64_t y = header.TopDown ? fileRow : layout.Height - 1 - fileRow;
    uint32_t* out = pixels + y * layout.Width;
    const uint64_t start = fileRow * layout.RowBytes;
    const uint64_t available = start < layout.DataSize ? layout.DataSize - start : 0;
    // The last row may lack its padding; pixels the data does not hold in full stay zero,
    // untouched, so the missing rows of a hollow file cost nothing.
    const uint64_t whole = std::min(layout.Width, available * 8 / layout.Bits);
    for (uint64_t x = 0; x < whole; x += layout.PiecePixels) {
      const uint64_t count = std::min(layout.PiecePixels, whole - x);
      const uint64_t offset = start + x * layout.Bits / 8;
      const uint64_t bytes = std::min((count * layout.Bits + 7) / 8, layout.DataSize - offset);
      const uint8_t* in = window.Bytes(offset, bytes);
      if (in == nullptr) return false;
      decodeRow(in, out + x, count);
      if (setAlpha) {
        for (uint64_t i = 0; i < count; ++i) out[x + i] |= kOpaqueAlpha;
      }
    }
    if (!zeroed) std::fill(out + whole, out + layout.Width, 0u);
  }
  return true;
}

template <typename DecodeRow>
void DecodeAllRows(const TBmpHeader& header, const TBmpSource& source, uint64_t dataOffset,
                   uint32_t* pixels, bool setAlpha, bool zeroed, DecodeRow decodeRow) {
  TRowLayout layout;
  layout.Width = static_cast<uint64_t>(header.Width);
  layout.Height = static_cast<uint64_t>(header.Height);
  layout.Bits = static_cast<uint64_t>(header.BitCount);
  layout.RowBytes = (layout.Width * layout.Bits + 31) / 32 * 4;
  layout.PiecePixels = std::max<uint64_t>(8, kPieceBytes * 8 / layout.Bits / 8 * 8);
  layout.DataSize = source.Size() - dataOffset;

  // Bands are sized by the raster's rows, which are most of the work at every depth: a
  // 4000 x 3000 1-bit file is 1.5 MB, its raster 48 MB.
  const uint64_t rowsPerBand =
      std::max<uint64_t>(1, kMinimumCopyBandBytes / std::max(layout.RowBytes, layout.Width * 4));
  ProgressUnits(static_cast<int64_t>(layout.Height));
  RunInRanges(
      static_cast<int>(layout.Height), static_cast<int>(std::min<uint64_t>(rowsPerBand, INT_MAX)),
      [&](int first, int end) {
        // The source said how much it holds: a shorter read is a failing device, not a
        // short file.
        if (!DecodeBand(header, layout, source, dataOffset, pixels, static_cast<uint64_t>(first),
                        static_cast<uint64_t>(end), setAlpha, zeroed, decodeRow)) {
          throw EBmpError(TBmpError::CutShort);
        }
      },
      kMaxCopyThreads);
}

bool SameMasks(const TBmpMasks& a, const TBmpMasks& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.Alpha == b.Alpha;
}

}  // namespace

bool BmpRowsWhole(const TBmpHeader& header, uint64_t dataBytes) {
  if (header.Width == 0 || header.Height == 0) return true;
  const auto width = static_cast<uint64_t>(header.Width);
  const auto bits = static_cast<uint64_t>(header.BitCount);
  const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
  return dataBytes >=
         rowBytes * (static_cast<uint64_t>(header.Height) - 1) + (width * bits + 7) / 8;
}

void DecodeBmpRows(const TBmpHeader& header, const TBmpPalette& palette, const TBmpSource& source,
                   uint64_t dataOffset, uint32_t* pixels, bool opaque, bool zeroed) {
  if (header.Width == 0 || header.Height == 0) return;
  const auto& colours = palette.Colours;
  // Indexed depths take their fourth byte from the palette's colours.
  switch (header.BitCount) {
    case 1: {
      const std::vector<uint32_t> byteTable = PackedByteTable<1>(colours);
      DecodeAllRows(header, source, dataOffset, pixels, false, zeroed,
                    [&](const uint8_t* s, uint32_t* o, uint64_t n) {
                      DecodeIndexedRow<1>(s, o, n, byteTable);
                    });
      return;
    }
    case 2: {
      const std::vector<uint32_t> byteTable = PackedByteTable<2>(colours);
      DecodeAllRows(header, source, dataOffset, pixels, false, zeroed,
                    [&](const uint8_t* s, uint32_t* o, uint64_t n) {
                      DecodeIndexedRow<2>(s, o, n, byteTable);
                    });
      return;
    }
    case 4: {
      const std::vector<uint32_t> byteTable = PackedByteTable<4>(colours);
      DecodeAllRows(header, source, dataOffset, pixels, false, zeroed,
                    [&](const uint8_t* s, uint32_t* o, uint64_t n) {
                      DecodeIndexedRow<4>(s, o, n, byteTable);
                    });
      return;
    }
    case 8:
      DecodeAllRows(
          header, source, dataOffset, pixels, false, zeroed,
          [&](const uint8_t* s, uint32_t* o, uint64_t n) { Decode8BitRow(s, o, n, colours); });
      return;
    case 16: {
      const TBmpChannels channels = MakeBmpChannels(header.Masks);
      // A table of every word pays off only for pictures of more pixels than it has.
      if (uint64_t{1} * header.Width * header.Height < kWords16) {
        DecodeAllRows(header, source, dataOffset, pixels, opaque, zeroed,
                      [&](const uint8_t* s, uint32_t* o, uint64_t n) {
                        Decode16BitRow(s, o, n,
                                       [&](uint32_t word) { return channels.Pixel(word); });
                      });
        return;
      }
      std::vector<uint32_t> lookup(kWords16);
      for (uint32_t word = 0; word < kWords16; ++word) lookup[word] = channels.Pixel(word);
      DecodeAllRows(header, source, dataOffset, pixels, opaque, zeroed,
                    [&](const uint8_t* s, uint32_t* o, uint64_t n) {
                      Decode16BitRow(s, o, n, [&](uint32_t word) { return lookup[word]; });
                    });
      return;
    }
    case 24:
      DecodeAllRows(header, source, dataOffset, pixels, opaque, zeroed, Decode24BitRow);
      return;
    case 32: {
      constexpr TBmpMasks kStandardWithAlpha{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
      constexpr TBmpMasks kStandard{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
      if (header.Encoding == TBmpEncoding::Rgb || SameMasks(header.Masks, kStandardWithAlpha)) {
        DecodeAllRows(header, source, dataOffset, pixels, opaque, zeroed, Decode32BitRow);
      } else if (SameMasks(header.Masks, kStandard)) {
        DecodeAllRows(header, source, dataOffset, pixels, opaque, zeroed, Decode32BitOpaqueRow);
      } else {
        const TBmpChannels channels = MakeBmpChannels(header.Masks);
        DecodeAllRows(header, source, dataOffset, pixels, opaque, zeroed,
                      [&](const uint8_t* s, uint32_t* o, uint64_t n) {
                        Decode32BitMaskedRow(s, o, n, channels);
                      });
      }
      return;
    }
    default:  // the header reader admits no other depth; the pixels are zero
      if (!zeroed) {
        std::fill(pixels, pixels + uint64_t{1} * header.Width * header.Height, 0u);
      }
      return;
  }
}
