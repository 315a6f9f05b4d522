// The one-pass filters and measures against the plain filters, the vector path and the
// portable one alike: at every width the vector path splits differently, on the small
// alphabets where Paeth's ties decide and differences wrap, and with every byte of the
// output written (Paeth's by the measure too, and nothing by it without a row above).

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "png/encode/PngFilterPass.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestRowFilters.h"

namespace {

// Gives the sum a measure should report, worked out from the row that AppendFilteredRow builds.
// Each filtered byte counts as its distance from zero when read as signed: 1 and 255 both add 1,
// and 128 adds 128.
uint64_t PlainMagnitude(uint8_t type, std::span<const uint8_t> row,
                        std::span<const uint8_t> above) {
  std::vector<uint8_t> filtered;
  AppendFilteredRow(filtered, type, row, above, 4);
  uint64_t sum = 0;
  // Index 0 holds the filter type, not pixel data, so the sum starts after it. std::abs works on
  // the value widened to int, so -128 becomes 128 instead of overflowing.
  for (size_t i = 1; i < filtered.size(); ++i) sum += std::abs(static_cast<int8_t>(filtered[i]));
  return sum;
}

TEST(PngFilterPassTest, MeasuresAndFilteredBytesMatchThePlainFilters) {
  const std::vector<uint8_t> fullRange = [] {
    std::vector<uint8_t> values(256);
    for (int i = 0; i < 256; ++i) values[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return values;
  }();
  const std::vector<uint8_t> fewValues = {0, 1, 2, 126, 127, 128, 129, 254, 255};
  // A fixed seed, so that a failing trial comes up again on the next run.
  std::mt19937 random(20270102);
  const struct {
    const char* Name;
    decltype(&MeasureRowFilters) Measure;
    decltype(&WriteFilteredRow) Write;
  } paths[] = {{"vector", MeasureRowFilters, WriteFilteredRow},
               {"portable", MeasureRowFiltersPortable, WriteFilteredRowPortable}};
  for (const auto* alphabet : {&fullRange, &fewValues}) {
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<size_t> pick(0, alphabet->size() - 1);
    const auto randomRow = [&](size_t bytes) {
      std::vector<uint8_t> row(bytes);
      for (uint8_t& byte : row) byte = (*alphabet)[pick(random)];
      return row;
    };
    for (const size_t width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 64, 255, 513}) {
      for (int trial = 0; trial < 8; ++trial) {
        // Drawn outside the loop over paths, so that the vector and portable code are judged on
        // the same two rows.
        const std::vector<uint8_t> row = randomRow(width * 4);
        const std::vector<uint8_t> above = randomRow(width * 4);
        for (const auto& path : paths) {
          SCOPED_TRACE(testing::Message() << path.Name << ", width " << width << ", alphabet of "
                                          << alphabet->size() << ", trial " << trial);
          // The filler shows which bytes were touched: the first measure, having no row above,
          // must leave all of it, and the second, given the same buffer, must replace it with
          // Paeth's bytes.
          std::vector<uint8_t> paeth(width * 4, 0xA5);
          const TPngFilterMagnitudes first = path.Measure(row.data(), nullptr, width, paeth.data());
          EXPECT_EQ(paeth, std::vector<uint8_t>(width * 4, 0xA5));
          EXPECT_EQ(first.None, PlainMagnitude(0, row, {}));
          EXPECT_EQ(first.Sub, PlainMagnitude(1, row, {}));
          EXPECT_EQ(first.Up, 0u);
          EXPECT_EQ(first.Paeth, 0u);
          const TPngFilterMagnitudes later =
              path.Measure(row.data(), above.data(), width, paeth.data());
          std::vector<uint8_t> expectedPaeth;
          AppendFilteredRow(expectedPaeth, 4, row, above, 4);
          // Drops the type byte, since the measure writes pixel bytes alone.
          expectedPaeth.erase(expectedPaeth.begin());
          // The measure's Paeth bytes come out with red and blue exchanged. Swapping after
          // filtering gives the same bytes as swapping before, as each channel is predicted only
          // from its own neighbours.
          EXPECT_EQ(paeth, SwappedRedAndBlue(expectedPaeth));
          EXPECT_EQ(later.None, PlainMagnitude(0, row, above));
          EXPECT_EQ(later.Sub, PlainMagnitude(1, row, above));
          EXPECT_EQ(later.Up, PlainMagnitude(2, row, above));
          EXPECT_EQ(later.Paeth, PlainMagnitude(4, row, above));
          // Type 3, Average, has no magnitude compared above, so this loop is its only check.
          for (uint8_t type = 0; type <= 4; ++type) {
            std::vector<uint8_t> expected;
            AppendFilteredRow(expected, type, row, above, 4);
            expected.erase(expected.begin());
            for (const bool swap : {false, true}) {
              // Refilled for each write, so that a skipped byte can't pass on the strength of an
              // earlier result.
              std::vector<uint8_t> out(width * 4, 0xA5);
              path.Write(type, row.data(), above.data(), width, swap, out.data());
              EXPECT_EQ(out, swap ? SwappedRedAndBlue(expected) : expected)
                  << "filter " << int{type} << (swap ? ", swapped" : "");
            }
            // None and Sub read no row above, and a first row has none.
            if (type <= 1) {
              std::vector<uint8_t> out(width * 4, 0xA5);
              path.Write(type, row.data(), nullptr, width, false, out.data());
              EXPECT_EQ(out, expected) << "filter " << int{type} << ", first row";
            }
          }
        }
      }
    }
  }
}

}  // namespace
