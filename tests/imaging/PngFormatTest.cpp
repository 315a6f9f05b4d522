/*
 * Checks the PNG building blocks against known values: big-endian fields, the chunk CRC and, at
 * compile time, the chunk types.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/PngFormat.h"

namespace {

TEST(PngFormatTest, BigEndianFieldsReadBackAndAShortOneMovesNothing) {
  std::vector<uint8_t> bytes;
  AppendBigEndian32(bytes, 0x89ABCDEFu);
  AppendBigEndian32(bytes, 13);
  bytes.push_back(0xFF);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x89, 0xAB, 0xCD, 0xEF, 0, 0, 0, 13, 0xFF}));
  TByteReader reader(bytes);
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 7;
  EXPECT_TRUE(TryReadBigEndian32(reader, first));
  EXPECT_TRUE(TryReadBigEndian32(reader, second));
  // One byte is left of the four needed, so third keeps its 7 and the position stays at 8.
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
  // A CRC passed in is continued, so "IE" followed by "ND" must give the same value as the whole.
  EXPECT_EQ(PngCrc(std::span(iend).subspan(2), PngCrc(std::span(iend).first(2))), 0xAE426082u);
  static_assert(PngChunkType("IEND") == 0x49454E44u);
  static_assert(IsCriticalPngChunk(PngChunkType("IDAT")) &&
                !IsCriticalPngChunk(PngChunkType("piNX")));
}

}  // namespace
