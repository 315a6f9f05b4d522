// Files of every form another decoder reads (Qt's), compared with what it makes of them.
// Qt widens narrow fields by shifting rather than scaling, so fields narrower than 8 bits
// are compared on their own bits; Qt makes every pixel opaque unless an alpha mask says
// otherwise, so the fourth byte is compared only where there is one.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/BmpLoad.h"
#include "tests/support/BmpWriter.h"

namespace {

// Generated bitmaps are decoded twice, by LoadBmp and by QImage, and compared channel by channel.
// Cases gathers them from three builders: plain rows, rows with explicit masks, and run-length
// data. Pixel and palette values are computed from an index, so a failure repeats exactly.
// FieldBits travels with each file and tells the comparison how many top bits of each channel both
// decoders must agree on.
struct TReferenceCase {
  std::string Name;
  TBmpFixture File;
  std::array<int, 4> FieldBits;  // blue, green, red, alpha; 0: not compared
};

// An odd width makes rows need padding at every depth below 32: 13 pixels take 39 bytes at 24
// bits, stored as 40, and 2 bytes at 1 bit, stored as 4.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

uint32_t Spread(uint32_t i) {
  // Unsigned arithmetic wraps by definition, so the values are the same on each platform. The
  // shift below folds high bits into the low ones, which are what the narrow depths keep.
  const uint32_t mixed = i * 0x9E3779B1u + 0x1234567u;
  return mixed ^ (mixed >> 13);
}

TBmpFixture Uncompressed(uint32_t infoSize, uint16_t bitCount, bool topDown) {
  TBmpFixture f;
  f.InfoSize = infoSize;
  f.Width = kWidth;
  f.Height = kHeight;
  f.TopDown = topDown;
  f.BitCount = bitCount;
  if (bitCount <= 8) {
    for (uint32_t i = 0; i < (1u << bitCount); ++i) f.Palette.push_back(Spread(i) & 0xFFFFFF);
  }
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
    // 32 bits are handled apart because shifting a 32-bit value by 32 is undefined. At 4 bits the
    // mask is 15, which keeps each value inside the 16-entry palette.
    values.push_back(bitCount == 32 ? Spread(i) : Spread(i) & ((1u << bitCount) - 1));
  }
  f.Pixels = PackRows(kWidth, kHeight, bitCount, topDown, values);
  return f;
}

TBmpFixture Masked(uint32_t infoSize, uint16_t bitCount, std::array<uint32_t, 4> masks) {
  TBmpFixture f = Uncompressed(infoSize, bitCount, false);
  f.Compression = 3;
  f.Masks = masks;
  // A 40-byte header has no room for masks, so three follow it; the longer headers hold them as
  // fields. No alpha mask is written in this form, which is why the alpha cases use 108 or 124.
  if (infoSize == 40) f.MasksAfterHeader = 3;
  return f;
}

// Every pixel of every row set by encoded and absolute runs, and a delta within a row.
TBmpFixture RunLength(bool fourBit) {
  TBmpFixture f;
  f.Width = 6;
  f.Height = 3;
  f.BitCount = fourBit ? 4 : 8;
  f.Compression = fourBit ? 2 : 1;
  for (uint32_t i = 0; i < (fourBit ? 16u : 256u); ++i) f.Palette.push_back(Spread(i) & 0xFFFFFF);
  if (fourBit) {
    // From the bottom: 1 2 1 2 1 2, then 7 8 9 followed by 2 3 2, then 4 5 4 5 4 5. The three
    // absolute pixels fill two bytes, so no pad follows.
    f.Pixels = {6, 0x12, 0, 0, 0, 3, 0x78, 0x90, 3, 0x23, 0, 0, 6, 0x45, 0, 1};
  } else {
    // From the bottom: six 1s, then 7 8 9 and three 2s, then two 4s and four 5s. The 0 after the 9
    // pads the absolute run to an even length.
    f.Pixels = {6, 1, 0, 0, 0, 3, 7, 8, 9, 0, 3, 2, 0, 0, 2, 4, 4, 5, 0, 0, 0, 1};
  }
  return f;
}

std::vector<TReferenceCase> Cases() {
  std::vector<TReferenceCase> cases;
  const std::array<int, 4> eightBit = {8, 8, 8, 0};
  for (uint32_t infoSize : {12u, 40u, 64u, 108u, 124u}) {
    for (uint16_t bitCount : {1, 4, 8, 16, 24, 32}) {
      for (bool topDown : {false, true}) {
        // The 12-byte header stores its height unsigned, so it cannot mark a file as top-down with
        // a negative one.
        if (infoSize == 12 && topDown) continue;
        // Without masks, 16-bit pixels hold three 5-bit fields and an unused top bit.
        const std::array<int, 4> bits = bitCount == 16 ? std::array<int, 4>{5, 5, 5, 0} : eightBit;
        cases.push_back({"header " + std::to_string(infoSize) + ", " + std::to_string(bitCount) +
                             " bits, " + (topDown ? "top-down" : "bottom-up"),
                         Uncompressed(infoSize, bitCount, topDown), bits});
      }
    }
  }
  cases.push_back({"5-6-5 masks", Masked(40, 16, {0xF800, 0x07E0, 0x001F, 0}), {5, 6, 5, 0}});
  cases.push_back(
      {"32-bit masks without alpha", Masked(40, 32, {0xFF0000, 0xFF00, 0xFF, 0}), eightBit});
  cases.push_back({"32-bit masks with alpha",
                   Masked(108, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
                   {8, 8, 8, 8}});
  // Masks are listed red, green, blue, alpha, while FieldBits starts with blue. Here red sits in
  // bits 8 to 15 and alpha in the lowest byte.
  cases.push_back({"32-bit masks in another order",
                   Masked(124, 32, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}),
                   {8, 8, 8, 8}});
  cases.push_back(
      {"4-4-4-4 masks", Masked(124, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}), {4, 4, 4, 4}});
  cases.push_back(
      {"1-5-5-5 masks", Masked(108, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}), {5, 5, 5, 1}});
  cases.push_back({"8-bit runs", RunLength(false), eightBit});
  cases.push_back({"4-bit runs", RunLength(true), eightBit});
  return cases;
}

TEST(BmpReferenceTest, PixelsMatchAnotherDecoder) {
  for (const TReferenceCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = WriteBmp(c.File);
    QImage reference;
    ASSERT_TRUE(reference.loadFromData(file.data(), static_cast<int>(file.size()), "BMP"));
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    const TBmpBitmap raster = LoadBmp(file);
    // The loops index by the raster's size and ask Qt for the same positions, so a difference has
    // to stop the test here.
    ASSERT_EQ(raster.Width, reference.width());
    ASSERT_EQ(raster.Height, reference.height());
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < raster.Height; ++y) {
      for (int x = 0; x < raster.Width; ++x) {
        const uint32_t ours = raster.Pixels[static_cast<size_t>(y) * raster.Width + x];
        const uint32_t theirs = reference.pixel(x, y);
        for (int channel = 0; channel < 4; ++channel) {
          const int bits = c.FieldBits[channel];
          if (bits == 0) continue;
          // Selects the top bits of the channel's byte. Six-bit green gives 8 + 8 - 6 = 10, so
          // bits 10 to 15 are compared; one-bit alpha gives 31.
          const int shift = 8 * channel + 8 - bits;
          const uint32_t field = (1u << bits) - 1;
          if (((ours >> shift) & field) == ((theirs >> shift) & field)) continue;
          if (mismatches++ == 0) {
            first = "x " + std::to_string(x) + ", y " + std::to_string(y) + ", channel " +
                    std::to_string(channel);
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "first at " << first;
  }
}

}  // namespace
