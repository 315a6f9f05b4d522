#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "system/RedBlueSwap.h"

namespace {

// Rows of even and odd widths, so that both the paired words and the last lone pixel are
// reached; every byte differs, so a byte moved to the wrong place shows.
TEST(RedBlueSwapTest, RowsTradeTheFirstAndThirdByteOfEveryPixel) {
  for (const size_t width : {0u, 1u, 2u, 3u, 4u, 7u}) {
    std::vector<uint8_t> row(4 * width);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> before = row;
    SwapRedAndBlueInRow(row.data(), width);
    for (size_t x = 0; x < width; ++x) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", pixel " << x);
      EXPECT_EQ(row[4 * x], before[4 * x + 2]);
      EXPECT_EQ(row[4 * x + 1], before[4 * x + 1]);
      EXPECT_EQ(row[4 * x + 2], before[4 * x]);
      EXPECT_EQ(row[4 * x + 3], before[4 * x + 3]);
    }
  }
}

// One pixel as a word, in the little-endian order the bitmaps hold it.
static_assert(SwapRedAndBlue(0x11223344u) == 0x11443322u);
static_assert(SwapRedAndBlue(SwapRedAndBlue(0xA1B2C3D4u)) == 0xA1B2C3D4u);

}  // namespace
