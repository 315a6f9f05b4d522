// Rows unfiltered side by side against the plain filters the tests write files with: a
// group of rows filtered by them must come back exactly, red and blue swapped, for every
// mix of the rows' filters, with and without a row above, at widths short of the rows'
// stagger and past it, and on the small alphabets where Paeth's ties decide. No row may
// be written past its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "png/decode/PngRowGroupUnfilter.h"
#include "png/decode/PngRowUnfilter.h"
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

// A group undone in pieces, as a thread undoes it beside the rows above, comes back as
// its rows undone one after another, for RGBA and for RGB rows (over a row above of any
// alpha): each piece picks up every row's state from what the rows hold, and the piece
// that reaches the end of the first row finishes the others.
TEST(PngRowGroupUnfilterTest, GroupsUndoneInPiecesComeBackAsRowsUndoneInTurn) {
  std::mt19937 random(20270106);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<int> anyFilter(0, 4);
  const auto randomRow = [&](size_t bytes) {
    std::vector<uint8_t> row(bytes);
    for (uint8_t& byte : row) byte = static_cast<uint8_t>(anyByte(random));
    return row;
  };
  using TGroupPiece = void (*)(const uint8_t*, const uint8_t*, size_t, const uint8_t*,
                               uint8_t* const*, size_t, size_t, size_t);
  using TRowPiece = void (*)(uint8_t, const uint8_t*, const uint8_t*, uint8_t*, size_t, size_t);
  const struct {
    size_t Channels;
    TGroupPiece Group;
    TRowPiece Row;
  } forms[] = {{4, UnfilterRgbaRowGroupPieceToBgra, UnfilterRgbaPieceToBgra},
               {3, UnfilterRgbRowGroupPieceToBgra, UnfilterRgbPieceToBgra}};
  for (const auto& form : forms) {
    for (const size_t width : {1, 2, 3, 4, 5, 9, 33}) {
      // All Paeth, then mixes of every kind, so that rows go side by side and apart.
      for (int trial = 0; trial < 40; ++trial) {
        uint8_t filters[kRows];
        for (uint8_t& filter : filters) {
          filter = trial == 0 ? uint8_t{4} : static_cast<uint8_t>(anyFilter(random));
        }
        SCOPED_TRACE(testing::Message()
                     << form.Channels << " channels, width " << width << " filters "
                     << int{filters[0]} << int{filters[1]} << int{filters[2]} << int{filters[3]});
        const size_t stride = form.Channels * width + 1;
        const std::vector<uint8_t> filtered = randomRow(kRows * stride);
        const std::vector<uint8_t> above = randomRow(4 * width);
        std::vector<std::vector<uint8_t>> expected(kRows, std::vector<uint8_t>(4 * width));
        for (size_t k = 0; k < kRows; ++k) {
          form.Row(filters[k], filtered.data() + k * stride,
                   k == 0 ? above.data() : expected[k - 1].data(), expected[k].data(), 0, width);
        }
        // Pieces cut at every pixel, and pieces of one, two and three pixels.
        std::vector<std::vector<size_t>> cuts;
        for (size_t cut = 1; cut < width; ++cut) cuts.push_back({0, cut, width});
        for (size_t step = 1; step <= 3; ++step) {
          std::vector<size_t> ends = {0};
          while (ends.back() < width) ends.push_back(std::min(width, ends.back() + step));
          cuts.push_back(ends);
        }
        for (const auto& ends : cuts) {
          std::vector<std::vector<uint8_t>> out(kRows, std::vector<uint8_t>(4 * width + 4, kGuard));
          uint8_t* outRows[kRows];
          for (size_t k = 0; k < kRows; ++k) outRows[k] = out[k].data();
          for (size_t i = 0; i + 1 < ends.size(); ++i) {
            form.Group(filters, filtered.data(), stride, above.data(), outRows, width, ends[i],
                       ends[i + 1]);
          }
          for (size_t k = 0; k < kRows; ++k) {
            EXPECT_EQ(std::vector<uint8_t>(out[k].begin(), out[k].end() - 4), expected[k])
                << "row " << k << ", " << ends.size() - 1 << " pieces, the first to " << ends[1];
            EXPECT_EQ(std::vector<uint8_t>(out[k].end() - 4, out[k].end()),
                      std::vector<uint8_t>(4, kGuard));
          }
        }
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
