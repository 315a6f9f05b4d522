// The filter chosen per row by entropy against a plain oracle: the candidates None, Up,
// Sub and Paeth (None and Sub alone without a row above), each row's bytes measured by
// minus the sum of count * log2(count) over its byte values, the least kept and a tie
// going to the earlier candidate.

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "png/PngFilters.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestRowFilters.h"

namespace {

double OracleEntropy(std::span<const uint8_t> bytes) {
  std::vector<uint32_t> counts(256);
  for (const uint8_t byte : bytes) ++counts[byte];
  double sum = 0;
  for (const uint32_t count : counts) {
    if (count > 1) sum -= count * std::log2(static_cast<double>(count));
  }
  return sum;
}

std::vector<uint8_t> OracleChoice(std::span<const uint8_t> row, std::span<const uint8_t> above) {
  const std::vector<uint8_t> rgba = SwappedRedAndBlue(row);
  const std::vector<uint8_t> rgbaAbove = SwappedRedAndBlue(above);
  std::vector<uint8_t> best;
  double bestMeasure = 0;
  for (const uint8_t type : {0, 2, 1, 4}) {  // None, Up, Sub, Paeth
    if (above.empty() && type != 0 && type != 1) continue;
    std::vector<uint8_t> filtered;
    AppendFilteredRow(filtered, type, rgba, rgbaAbove, 4);
    const double measure = OracleEntropy(std::span(filtered).subspan(1));
    if (best.empty() || measure < bestMeasure) {
      best = std::move(filtered);
      bestMeasure = measure;
    }
  }
  return best;
}

// Smooth shading with a little grain, as in a photograph of a sky.
std::vector<uint8_t> ShadedPixels(int width, int height) {
  std::vector<uint8_t> pixels = PatternPixels(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      const int grain = p[0] % 5;
      p[0] = static_cast<uint8_t>(x / 7 + y + grain);
      p[1] = static_cast<uint8_t>(x / 11 + 2 * y + grain);
      p[2] = static_cast<uint8_t>(200 - x / 13 + grain);
      p[3] = 255;
    }
  }
  return pixels;
}

TEST(PngRowFilterTest, EntropyPicksTheRowThatAPlainMeasurePicks) {
  const int width = 1500;  // 6000 bytes: a byte value may occur more than 4096 times
  const std::vector<uint8_t> noise = PatternPixels(width, 2);
  const std::vector<uint8_t> flat(static_cast<size_t>(width) * 4, 77);
  std::vector<uint8_t> ramp(static_cast<size_t>(width) * 4);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 4 * 3);
  // Eight values at random: few values, each hundreds of times, beside their differences.
  std::vector<uint8_t> eightValues(noise.begin(), noise.begin() + ramp.size());
  for (uint8_t& byte : eightValues) byte = static_cast<uint8_t>(byte % 8 * 30);
  std::vector<uint8_t> mostlyZero(static_cast<size_t>(width) * 4, 0);
  for (size_t i = 0; i < mostlyZero.size(); i += 97) mostlyZero[i] = static_cast<uint8_t>(i);
  const std::span<const uint8_t> noiseRow(noise.data(), flat.size());
  const std::span<const uint8_t> otherNoiseRow(noise.data() + flat.size(), flat.size());
  const struct {
    const char* Name;
    std::span<const uint8_t> Row;
    std::span<const uint8_t> Above;
  } cases[] = {
      {"noise, first row", noiseRow, {}},
      {"noise", otherNoiseRow, noiseRow},
      {"one value, first row", flat, {}},
      {"one value under noise", flat, noiseRow},
      {"the row above again", noiseRow, noiseRow},
      {"a ramp under one value", ramp, flat},
      {"eight values under noise", eightValues, noiseRow},
      {"mostly zeros under noise", mostlyZero, noiseRow},
      {"mostly zeros under mostly zeros", mostlyZero, mostlyZero},
  };
  TPngRowFilter filter(TPngFilter::Entropy, width);
  std::vector<uint8_t> out(filter.FilteredBytes());
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    filter.Filter(row.Row.data(), row.Above.empty() ? nullptr : row.Above.data(), out.data());
    EXPECT_EQ(out, OracleChoice(row.Row, row.Above));
  }
  // Rows of noise and of photograph-like shading, where the candidates' measures come
  // within a hair of each other.
  const int height = 24;
  const std::vector<uint8_t> pictures[] = {PatternPixels(width, height),
                                           ShadedPixels(width, height)};
  for (const std::vector<uint8_t>& picture : pictures) {
    for (int y = 1; y < height; ++y) {
      SCOPED_TRACE(testing::Message() << "picture " << (&picture - pictures) << " row " << y);
      const uint8_t* row = picture.data() + static_cast<size_t>(y) * flat.size();
      filter.Filter(row, row - flat.size(), out.data());
      EXPECT_EQ(out, OracleChoice({row, flat.size()}, {row - flat.size(), flat.size()}));
    }
  }
}

}  // namespace
