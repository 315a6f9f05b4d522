/*
 * Checks the low-level PNG helpers against literal values and small tables: big-endian fields,
 * chunk CRCs and type codes, samples per pixel, and interlace pass sizes. The tests share no state
 * and call the helpers directly, without encoding a picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "png/PngFormat.h"

namespace {

TEST(PngFormatTest, BigEndianFieldsReadBackAndAShortOneMovesNothing) {
  std::vector<uint8_t> bytes;
  AppendBigEndian32(bytes, 0x89ABCDEFu);
  AppendBigEndian32(bytes, 13);
  // One byte after two whole fields, so the third read finds 1 of the 4 bytes it needs.
  bytes.push_back(0xFF);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x89, 0xAB, 0xCD, 0xEF, 0, 0, 0, 13, 0xFF}));
  TByteReader reader(bytes);
  uint32_t first = 0;
  uint32_t second = 0;
  // A value that is not in the bytes, to show that a failed read leaves its output as it was.
  uint32_t third = 7;
  EXPECT_TRUE(TryReadBigEndian32(reader, first));
  EXPECT_TRUE(TryReadBigEndian32(reader, second));
  EXPECT_FALSE(TryReadBigEndian32(reader, third));
  EXPECT_EQ(first, 0x89ABCDEFu);
  EXPECT_EQ(second, 13u);
  EXPECT_EQ(third, 7u);
  EXPECT_EQ(reader.Position(), 8u);
}

// Every valid file ends with this chunk and these four CRC bytes.
TEST(PngFormatTest, TheCrcOfAnEmptyIendIsTheOneEveryFileEndsWith) {
  const uint8_t iend[4] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(PngCrc(iend), 0xAE426082u);
  // The CRC of "IE" passed as the start for "ND" must equal the CRC of all four letters, so a
  // chunk can be summed in pieces.
  EXPECT_EQ(PngCrc(std::span(iend).subspan(2), PngCrc(std::span(iend).first(2))), 0xAE426082u);
  static_assert(PngChunkType("IEND") == 0x49454E44u);
  // Bit 0x20 of the first letter decides: clear in 'I' (0x49), set in 'p' (0x70).
  static_assert(IsCriticalPngChunk(PngChunkType("IDAT")) &&
                !IsCriticalPngChunk(PngChunkType("piNX")));
}

// Each colour type with the depths the format allows it, and depths it does not.
TEST(PngFormatTest, SamplesPerPixelOnlyForPairsTheFormatAllows) {
  const struct {
    uint8_t ColorType;
    int Samples;
    std::vector<int> Depths;
  } types[] = {{0, 1, {1, 2, 4, 8, 16}}, {2, 3, {8, 16}}, {3, 1, {1, 2, 4, 8}}, {4, 2, {8, 16}},
               {6, 4, {8, 16}},          {1, 0, {}},      {5, 0, {}},           {7, 0, {}}};
  for (const auto& type : types) {
    // Depths 0, 3, 12 and 32 are in no type's list, so they must give 0 samples throughout.
    for (const int depth : {0, 1, 2, 3, 4, 8, 12, 16, 32}) {
      SCOPED_TRACE(testing::Message()
                   << "colour type " << int{type.ColorType} << ", depth " << depth);
      const bool allowed =
          std::find(type.Depths.begin(), type.Depths.end(), depth) != type.Depths.end();
      EXPECT_EQ(PngSamplesPerPixel(type.ColorType, static_cast<uint8_t>(depth)),
                allowed ? type.Samples : 0);
    }
  }
}

TEST(PngFormatTest, PassExtentsCountTheColumnsOfEachPass) {
  // The extent is (Size - First) / Step rounded up, or 0 when Size does not pass First: 7 from 1
  // by 2 takes columns 1, 3 and 5. In the largest sizes, adding Step - 1 in 32 bits before
  // dividing would wrap 0xFFFFFFFF + 7 to 6 and give 0.
  const struct {
    uint32_t Size, First, Step, Extent;
  } cases[] = {{1, 4, 8, 0},
               {4, 4, 8, 0},
               {5, 4, 8, 1},
               {8, 0, 8, 1},
               {9, 0, 8, 2},
               {7, 1, 2, 3},
               {0xFFFFFFFFu, 0, 8, 0x20000000u},
               {0xFFFFFFFFu, 1, 2, 0x7FFFFFFFu}};
  for (const auto& c : cases) {
    EXPECT_EQ(PngPassExtent(c.Size, c.First, c.Step), c.Extent)
        << c.Size << " from " << c.First << " by " << c.Step;
  }
  EXPECT_EQ(PngPasses(false).size(), 1u);
  EXPECT_EQ(PngPasses(true).size(), 7u);
  // Adam7's passes cover every pixel of an 8 x 8 block exactly once.
  int covered[8][8] = {};
  // A pixel that no pass reaches stays at 0 and one that two passes share reaches 2. One block is
  // enough because Adam7 repeats every 8 pixels both ways.
  for (const TPngPass& pass : PngPasses(true)) {
    for (uint32_t y = pass.Y0; y < 8; y += pass.Dy) {
      for (uint32_t x = pass.X0; x < 8; x += pass.Dx) ++covered[y][x];
    }
  }
  for (const auto& row : covered) {
    for (const int count : row) EXPECT_EQ(count, 1);
  }
}

}  // namespace
