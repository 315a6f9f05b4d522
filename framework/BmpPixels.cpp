/*
 * Turns the stored rows of a BMP into 32-bit pixels, top row first. DecodeBmpRows chooses a row
 * decoder from the depth, encoding and masks, and DecodeAllRows calls it once per row that has
 * data, working out where the row starts in the file and where it goes in the picture. The row
 * decoders know nothing of padding, row order or missing data. Data that ends early is not an
 * error: pixels without data become 0, so the whole output is written in every case.
 */
#include "framework/BmpPixels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "framework/BmpMasks.h"

namespace {

// Each row decoder turns count pixels at src into out, reading only the bytes those
// pixels occupy.

template <int Bits>
void DecodeIndexedRow(const uint8_t* src, uint32_t* out, uint64_t count,
                      const std::array<uint32_t, 256>& colours) {
  // Pixels per byte: 8, 4 or 2 for 1, 2 or 4 bits. The mask keeps an index below 16, well inside
  // the 256 colours.
  constexpr int perByte = 8 / Bits;
  constexpr unsigned fieldMask = (1u << Bits) - 1;
  uint64_t x = 0;
  for (; x + perByte <= count; x += perByte) {
    const unsigned byte = *src++;
    for (int i = 0; i < perByte; ++i) {
      // The leftmost pixel is in the highest bits: at 4 bits, byte 0x5A gives index 5 (shift 4),
      // then 10 (shift 0).
      out[x + i] = colours[(byte >> (8 - Bits * (i + 1))) & fieldMask];
    }
  }
  // A width that does not fill its last byte: 10 pixels at 1 bit take one whole byte, then bits 7
  // and 6 of the next. When the width comes out even, no further byte is read.
  if (x < count) {
    const unsigned byte = *src;
    for (int i = 0; x < count; ++i, ++x) {
      out[x] = colours[(byte >> (8 - Bits * (i + 1))) & fieldMask];
    }
  }
}

void Decode8BitRow(const uint8_t* src, uint32_t* out, uint64_t count,
                   const std::array<uint32_t, 256>& colours) {
  for (uint64_t x = 0; x < count; ++x) out[x] = colours[src[x]];
}

// The number of values a 16-bit word can have: the size of the lookup table and the pixel count
// from which it is used.
constexpr uint32_t kWords16 = 65536;

template <typename Convert>
void Decode16BitRow(const uint8_t* src, uint32_t* out, uint64_t count, Convert convert) {
  for (uint64_t x = 0; x < count; ++x) {
    // Low byte first: bytes 0x34 0x12 make 0x1234. Reading by bytes also needs no alignment of
    // src.
    out[x] = convert(src[2 * x] | (uint32_t{src[2 * x + 1]} << 8));
  }
}

void Decode24BitRow(const uint8_t* src, uint32_t* out, uint64_t count) {
  // Without this the code after the loop would read and write a pixel that does not exist.
  if (count == 0) return;
  // A four-byte load per pixel is safe for all but the last, whose fourth byte may lie
  // past the data.
  uint64_t x = 0;
  for (; x + 1 < count; ++x) {
    uint32_t word;
    std::memcpy(&word, src + 3 * x, 4);
    // The fourth byte loaded is the next pixel's first, so it is masked off. This relies on a
    // little-endian host, where the first byte lands in the low bits as in the shifts below. For 3
    // pixels the loads cover bytes 0-3 and 3-6, and the last pixel is built from bytes 6-8.
    out[x] = word & 0x00FFFFFF;
  }
  const uint8_t* last = src + 3 * x;
  out[x] = last[0] | (uint32_t{last[1]} << 8) | (uint32_t{last[2]} << 16);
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
    // Copied rather than read through a cast pointer, as src need not be aligned for a 32-bit
    // load.
    std::memcpy(&word, src + 4 * x, 4);
    out[x] = channels.Pixel(word);
  }
}

template <typename DecodeRow>
void DecodeAllRows(const TBmpHeader& header, std::span<const uint8_t> data, uint32_t* pixels,
                   DecodeRow decodeRow) {
  const uint64_t width = static_cast<uint64_t>(header.Width);
  const uint64_t height = static_cast<uint64_t>(header.Height);
  const uint64_t bits = static_cast<uint64_t>(header.BitCount);
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, so rowBytes is 16
  // and pixelBytes 15.
  const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
  const uint64_t pixelBytes = (width * bits + 7) / 8;  // the last row may lack its padding
  for (uint64_t fileRow = 0; fileRow < height; ++fileRow) {
    // Unless the file is top-down, its first row is the bottom one: with height 3, file rows 0, 1,
    // 2 go to 2, 1, 0.
    const uint64_t y = header.TopDown ? fileRow : height - 1 - fileRow;
    uint32_t* out = pixels + y * width;
    const uint64_t start = fileRow * rowBytes;
    if (start + pixelBytes <= data.size()) {
      decodeRow(data.data() + start, out, width);
      continue;
    }
    // The data ends inside this row or before it. With 16-byte rows of 5 pixels at 24 bits and 40
    // bytes of data, row 2 starts at 32 and has 8 bytes: 64 / 24 gives 2 whole pixels, the 2 bytes
    // left over are dropped, and pixels 2 to 4 become 0. The test for more than 0 also avoids
    // forming a pointer past the data.
    const uint64_t available = start < data.size() ? data.size() - start : 0;
    const uint64_t whole = std::min(width, available * 8 / bits);
    if (whole > 0) decodeRow(data.data() + start, out, whole);
    std::fill(out + whole, out + width, 0u);
  }
}

bool SameMasks(const TBmpMasks& a, const TBmpMasks& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.Alpha == b.Alpha;
}

}  // namespace

// The caller provides room for Width * Height pixels, with neither side negative, since both are
// widened to unsigned. With a zero side, pixels is not touched.
void DecodeBmpRows(const TBmpHeader& header, const TBmpPalette& palette,
                   std::span<const uint8_t> data, uint32_t* pixels) {
  if (header.Width == 0 || header.Height == 0) return;
  const auto& colours = palette.Colours;
  switch (header.BitCount) {
    case 1:
      DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
        DecodeIndexedRow<1>(s, o, n, colours);
      });
      return;
    case 2:
      DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
        DecodeIndexedRow<2>(s, o, n, colours);
      });
      return;
    case 4:
      DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
        DecodeIndexedRow<4>(s, o, n, colours);
      });
      return;
    case 8:
      DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
        Decode8BitRow(s, o, n, colours);
      });
      return;
    case 16: {
      const TBmpChannels channels = MakeBmpChannels(header.Masks);
      // A table of every word pays off only for pictures of more pixels than it has.
      if (uint64_t{1} * header.Width * header.Height < kWords16) {
        DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
          Decode16BitRow(s, o, n, [&](uint32_t word) { return channels.Pixel(word); });
        });
        return;
      }
      // Reached from 65536 pixels up: 256 x 256 uses the table, 255 x 256 (65280) converts each
      // pixel. The table takes 256 KiB, and its allocation may throw std::bad_alloc.
      std::vector<uint32_t> lookup(kWords16);
      for (uint32_t word = 0; word < kWords16; ++word) lookup[word] = channels.Pixel(word);
      DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
        Decode16BitRow(s, o, n, [&](uint32_t word) { return lookup[word]; });
      });
      return;
    }
    case 24:
      DecodeAllRows(header, data, pixels, Decode24BitRow);
      return;
    case 32: {
      constexpr TBmpMasks kStandardWithAlpha{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
      constexpr TBmpMasks kStandard{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
      // Rgb is tested first, so its masks are not looked at. In both cases the stored bytes
      // already have the output's order and the row is simply copied, fourth byte included.
      if (header.Encoding == TBmpEncoding::Rgb || SameMasks(header.Masks, kStandardWithAlpha)) {
        DecodeAllRows(header, data, pixels, Decode32BitRow);
      } else if (SameMasks(header.Masks, kStandard)) {
        // Same order but no alpha mask, so the fourth byte carries no meaning and is cleared.
        DecodeAllRows(header, data, pixels, Decode32BitOpaqueRow);
      } else {
        const TBmpChannels channels = MakeBmpChannels(header.Masks);
        DecodeAllRows(header, data, pixels, [&](const uint8_t* s, uint32_t* o, uint64_t n) {
          Decode32BitMaskedRow(s, o, n, channels);
        });
      }
      return;
    }
    default:  // the header reader admits no other depth
      // Zeroed so that the caller still gets defined pixels; the factor of 1 makes the product 64
      // bits wide.
      std::fill(pixels, pixels + uint64_t{1} * header.Width * header.Height, 0u);
      return;
  }
}
