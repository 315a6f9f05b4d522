// Rows unfiltered side by side against the plain filters the tests write files with: a
// group of rows filtered by them must come back exactly, red and blue swapped, for every
// mix of the rows' filters, with and without a row above, at widths short of the rows'
// stagger and past it, and on the small alphabets where Paeth's ties decide. No row may
// be written past its end.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "png/decode/PngRowGroupUnfilter.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestRowFilters.h"

namespace {

constexpr size_t kRows = kPngRowGroupRows;
constexpr uint8_t kGuard = 0xA5;

TEST(PngRowGroupUnfilterTest, EveryMixOfFiltersUndoesThePlainFilters) {
  // Few values, near the ends of the range, so that the Paeth distances tie often and
  // sums wrap; and every value.
  const std::vector<uint8_t> fewValues = {0, 1, 2, 127, 128, 254, 255};
  std::mt19937 random(20270104);
  for (const bool everyValue : {false, true}) {
    std::uniform_int_distribution<size_t> pick(0, fewValues.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    const auto randomRow = [&](size_t bytes) {
      std::vector<uint8_t> row(bytes);
      for (uint8_t& byte : row) {
        byte = everyValue ? static_cast<uint8_t>(anyByte(random)) : fewValues[pick(random)];
      }
      return row;
    };
    for (const size_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 33}) {
      // Each row's filter is a digit of mix in base 5, so that every mix is taken.
      for (int mix = 0; mix < 625; ++mix) {
        uint8_t filters[kRows];
        for (size_t k = 0, digits = static_cast<size_t>(mix); k < kRows; ++k, digits /= 5) {
          filters[k] = static_cast<uint8_t>(digits % 5);
        }
        // A group at a band's start has no row above, and its first row None or Sub.
        for (const bool hasAbove : {true, false}) {
          if (!hasAbove && filters[0] > 1) continue;
          SCOPED_TRACE(testing::Message()
                       << "width " << width << " filters " << int{filters[0]} << int{filters[1]}
                       << int{filters[2]} << int{filters[3]} << (hasAbove ? "" : " first rows")
                       << (everyValue ? " every value" : " few values"));
          const size_t rowBytes = 4 * width;
          const std::vector<uint8_t> above =
              hasAbove ? randomRow(rowBytes) : std::vector<uint8_t>();
          std::vector<std::vector<uint8_t>> rows;
          // The filtered rows, each followed by a pixel's worth of other bytes.
          const size_t stride = rowBytes + 4;
          std::vector<uint8_t> filtered(kRows * stride, 0x3C);
          for (size_t k = 0; k < kRows; ++k) {
            rows.push_back(randomRow(rowBytes));
            std::vector<uint8_t> one;
            AppendFilteredRow(one, filters[k], rows[k], k == 0 ? above : rows[k - 1], 4);
            std::copy(one.begin() + 1, one.end(), filtered.begin() + static_cast<long>(k * stride));
          }
          const std::vector<uint8_t> aboveBgra = SwappedRedAndBlue(above);
          // Each out row apart, with a pixel past its end.
          std::vector<std::vector<uint8_t>> out(kRows, std::vector<uint8_t>(rowBytes + 4, kGuard));
          uint8_t* outRows[kRows];
          for (size_t k = 0; k < kRows; ++k) outRows[k] = out[k].data();
          UnfilterRgbaRowGroupToBgra(filters, filtered.data(), stride,
                                     hasAbove ? aboveBgra.data() : nullptr, outRows, width);
          for (size_t k = 0; k < kRows; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(std::vector<uint8_t>(out[k].begin(), out[k].end() - 4),
                      SwappedRedAndBlue(rows[k]));
            EXPECT_EQ(std::vector<uint8_t>(out[k].end() - 4, out[k].end()),
                      std::vector<uint8_t>(4, kGuard));
          }
          if (HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
