// Undoing each row filter against the plain filters the tests write files with: a row
// filtered by them must come back exactly, red and blue swapped, at every width the
// vector paths split differently and on the small alphabets where Paeth's ties decide;
// the vector path and the portable one alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "png/decode/PngRowUnfilter.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestRowFilters.h"

namespace {

TEST(PngRowUnfilterTest, EveryFilterUndoesThePlainFilterAtEveryWidth) {
  const std::vector<uint8_t> fullRange = [] {
    std::vector<uint8_t> values(256);
    for (int i = 0; i < 256; ++i) values[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return values;
  }();
  // Few values, near the ends of the range, so that the Paeth distances tie often and
  // sums wrap.
  const std::vector<uint8_t> fewValues = {0, 1, 2, 127, 128, 254, 255};
  std::mt19937 random(20261222);
  for (const auto* alphabet : {&fullRange, &fewValues}) {
    std::uniform_int_distribution<size_t> pick(0, alphabet->size() - 1);
    const auto randomRow = [&](size_t bytes) {
      std::vector<uint8_t> row(bytes);
      for (uint8_t& byte : row) byte = (*alphabet)[pick(random)];
      return row;
    };
    for (const size_t width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 100}) {
      for (uint8_t type = 0; type <= 4; ++type) {
        SCOPED_TRACE(testing::Message() << "width " << width << " filter " << int{type}
                                        << " alphabet of " << alphabet->size());
        for (int trial = 0; trial < 20; ++trial) {
          const std::vector<uint8_t> above = randomRow(4 * width);
          const std::vector<uint8_t> row = randomRow(4 * width);
          std::vector<uint8_t> filtered;
          AppendFilteredRow(filtered, type, row, above, 4);
          const std::vector<uint8_t> aboveBgra = SwappedRedAndBlue(above);
          for (const auto unfilter : {UnfilterRgbaRowToBgra, UnfilterRgbaRowToBgraPortable}) {
            std::vector<uint8_t> out(4 * width + 4, 0xA5);  // one pixel past the row
            unfilter(type, filtered.data() + 1, aboveBgra.data(), out.data(), width);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 4), SwappedRedAndBlue(row));
            EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()),
                      std::vector<uint8_t>(4, 0xA5));
          }
          if (HasFailure()) return;
        }
      }
    }
  }
}

// An RGB row against the row above as the picture holds it, whatever alpha that row has:
// each pixel comes back as B,G,R and opaque.
TEST(PngRowUnfilterTest, RgbRowsUndoThePlainFilterIntoOpaqueBgra) {
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto randomRow = [&](size_t bytes) {
    std::vector<uint8_t> row(bytes);
    for (uint8_t& value : row) value = static_cast<uint8_t>(byte(random));
    return row;
  };
  for (const size_t width : {1, 2, 3, 4, 5, 16, 17, 100}) {
    for (uint8_t type = 0; type <= 4; ++type) {
      SCOPED_TRACE(testing::Message() << "width " << width << " filter " << int{type});
      for (int trial = 0; trial < 20; ++trial) {
        const std::vector<uint8_t> aboveRgb = randomRow(3 * width);
        const std::vector<uint8_t> row = randomRow(3 * width);
        std::vector<uint8_t> filtered;
        AppendFilteredRow(filtered, type, row, aboveRgb, 3);
        std::vector<uint8_t> aboveBgra(4 * width);
        std::vector<uint8_t> expected(4 * width);
        for (size_t x = 0; x < width; ++x) {
          for (size_t c = 0; c < 3; ++c) {
            aboveBgra[4 * x + c] = aboveRgb[3 * x + 2 - c];
            expected[4 * x + c] = row[3 * x + 2 - c];
          }
          aboveBgra[4 * x + 3] = static_cast<uint8_t>(byte(random));
          expected[4 * x + 3] = 0xFF;
        }
        for (const auto unfilter : {UnfilterRgbRowToBgra, UnfilterRgbRowToBgraPortable}) {
          std::vector<uint8_t> out(4 * width + 4, 0xA5);  // one pixel past the row
          unfilter(type, filtered.data() + 1, aboveBgra.data(), out.data(), width);
          EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 4), expected);
          EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), std::vector<uint8_t>(4, 0xA5));
        }
        if (HasFailure()) return;
      }
    }
  }
}

// A row undone in pieces, as two threads undo rows side by side, comes back as when
// undone whole: each piece picks up the pixel to its left (and, for Paeth, the one above
// that) from what the picture holds, for RGBA and for RGB over a row above of any alpha.
TEST(PngRowUnfilterTest, RowsUndoneInPiecesComeBackAsWholeRows) {
  std::mt19937 random(20270105);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto randomRow = [&](size_t bytes) {
    std::vector<uint8_t> row(bytes);
    for (uint8_t& value : row) value = static_cast<uint8_t>(byte(random));
    return row;
  };
  using TPieceUnfilter =
      void (*)(uint8_t, const uint8_t*, const uint8_t*, uint8_t*, size_t, size_t);
  const struct {
    size_t Channels;
    TPieceUnfilter Vector;
    TPieceUnfilter Portable;
  } forms[] = {{4, UnfilterRgbaPieceToBgra, UnfilterRgbaPieceToBgraPortable},
               {3, UnfilterRgbPieceToBgra, UnfilterRgbPieceToBgraPortable}};
  for (const auto& form : forms) {
    for (const size_t width : {2, 5, 9, 37}) {
      for (uint8_t type = 0; type <= 4; ++type) {
        SCOPED_TRACE(testing::Message()
                     << form.Channels << " channels, width " << width << " filter " << int{type});
        const std::vector<uint8_t> above = randomRow(4 * width);
        const std::vector<uint8_t> filtered = randomRow(form.Channels * width);
        for (const auto unfilter : {form.Vector, form.Portable}) {
          std::vector<uint8_t> whole(4 * width);
          unfilter(type, filtered.data(), above.data(), whole.data(), 0, width);
          // Cut at every pixel, and into pieces of one, two and three pixels.
          for (size_t cut = 1; cut < width; ++cut) {
            std::vector<uint8_t> pieces(4 * width, 0xA5);
            unfilter(type, filtered.data(), above.data(), pieces.data(), 0, cut);
            unfilter(type, filtered.data(), above.data(), pieces.data(), cut, width);
            EXPECT_EQ(pieces, whole) << "cut at " << cut;
          }
          for (size_t step = 1; step <= 3; ++step) {
            std::vector<uint8_t> pieces(4 * width, 0xA5);
            for (size_t begin = 0; begin < width; begin += step) {
              unfilter(type, filtered.data(), above.data(), pieces.data(), begin,
                       std::min(width, begin + step));
            }
            EXPECT_EQ(pieces, whole) << "pieces of " << step;
          }
        }
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
