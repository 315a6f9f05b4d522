// The filter chosen per row against a plain oracle: the candidates None, Up, Sub and Paeth
// (None and Sub alone without a row above), each row's bytes measured by the sum of their
// magnitudes read as signed, or by minus the sum of count * log2(count) over its byte
// values, the least kept and a tie going to the earlier candidate; and the fixed filters,
// a row without one above getting None for Up and Sub for Average and Paeth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "png/encode/PngFilters.h"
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

double OracleMagnitude(std::span<const uint8_t> bytes) {
  double sum = 0;
  for (const uint8_t byte : bytes) sum += std::abs(static_cast<int8_t>(byte));
  return sum;
}

using TOracleMeasure = std::function<double(std::span<const uint8_t>)>;

struct TOracleCandidate {
  std::vector<uint8_t> Filtered;
  double Measure;
};

std::vector<TOracleCandidate> OracleCandidates(std::span<const uint8_t> row,
                                               std::span<const uint8_t> above,
                                               const TOracleMeasure& measure) {
  const std::vector<uint8_t> rgba = SwappedRedAndBlue(row);
  const std::vector<uint8_t> rgbaAbove = SwappedRedAndBlue(above);
  std::vector<TOracleCandidate> candidates;
  for (const uint8_t type : {0, 2, 1, 4}) {  // None, Up, Sub, Paeth
    if (above.empty() && type != 0 && type != 1) continue;
    std::vector<uint8_t> filtered;
    AppendFilteredRow(filtered, type, rgba, rgbaAbove, 4);
    const double size = measure(std::span(filtered).subspan(1));
    candidates.push_back({std::move(filtered), size});
  }
  return candidates;
}

std::vector<uint8_t> OracleChoice(std::span<const uint8_t> row, std::span<const uint8_t> above,
                                  const TOracleMeasure& measure = OracleEntropy) {
  std::vector<TOracleCandidate> candidates = OracleCandidates(row, above, measure);
  size_t best = 0;
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i].Measure < candidates[best].Measure) best = i;
  }
  return std::move(candidates[best].Filtered);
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

// Rows of the kinds icons, sprites and photographs hold, two of each, at a given width.
std::vector<std::vector<uint8_t>> RowsOfEveryKind(size_t width) {
  std::mt19937 random(static_cast<uint32_t>(width) * 7919u);
  const auto byte = [&] { return static_cast<uint8_t>(random()); };
  const size_t n = width * 4;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 2; ++y) {
    std::vector<uint8_t> noise(n);
    for (uint8_t& value : noise) value = byte();
    // Few values near the ends of the range: Paeth's distances tie and differences wrap.
    std::vector<uint8_t> fewValues(n);
    constexpr uint8_t kFew[] = {0, 1, 2, 127, 128, 129, 254, 255};
    for (uint8_t& value : fewValues) value = kFew[random() % 8];
    std::vector<uint8_t> flat(n, static_cast<uint8_t>(y == 0 ? 0 : 200));
    std::vector<uint8_t> acrossRamp(n);
    std::vector<uint8_t> downRamp(n);
    for (size_t i = 0; i < n; ++i) {
      acrossRamp[i] = static_cast<uint8_t>(i / 4 * (1 + i % 4) + 60 * y);
      downRamp[i] = static_cast<uint8_t>(90 + 40 * (i % 4) + 3 * y + (i / 4) / 9);
    }
    // Transparent runs between opaque pixels of a few colours, as in sprites.
    std::vector<uint8_t> sprite(n, 0);
    for (size_t x = 0; x < width;) {
      const size_t run = 1 + random() % 9;
      const bool opaque = random() % 2 == 0;
      const uint8_t colour = static_cast<uint8_t>(random() % 3 * 80);
      for (size_t end = x + run; x < end && x < width; ++x) {
        if (!opaque) continue;
        sprite[4 * x] = colour;
        sprite[4 * x + 1] = static_cast<uint8_t>(255 - colour);
        sprite[4 * x + 2] = static_cast<uint8_t>(colour / 2);
        sprite[4 * x + 3] = 255;
      }
    }
    // A shaded disc on transparency, as in an icon, with a little grain.
    std::vector<uint8_t> icon(n, 0);
    for (size_t x = width / 4; x < width - width / 4; ++x) {
      icon[4 * x] = static_cast<uint8_t>(x * 3 + y + random() % 3);
      icon[4 * x + 1] = static_cast<uint8_t>(200 - x - y);
      icon[4 * x + 2] = static_cast<uint8_t>(100 + x / 2);
      icon[4 * x + 3] = 255;
    }
    for (auto* row : {&noise, &fewValues, &flat, &acrossRamp, &downRamp, &sprite, &icon}) {
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

std::vector<uint8_t> OracleFixed(uint8_t type, std::span<const uint8_t> row,
                                 std::span<const uint8_t> above) {
  if (above.empty() && type >= 2) type = type == 2 ? 0 : 1;  // Up as None, the rest as Sub
  std::vector<uint8_t> filtered;
  AppendFilteredRow(filtered, type, SwappedRedAndBlue(row), SwappedRedAndBlue(above), 4);
  return filtered;
}

TEST(PngRowFilterTest, EveryModeGivesThePlainFiltersBytesAtEveryWidth) {
  const struct {
    const char* Name;
    TPngFilter Filter;
    std::function<std::vector<uint8_t>(std::span<const uint8_t>, std::span<const uint8_t>)> Oracle;
  } modes[] = {
      {"adaptive", TPngFilter::Adaptive,
       [](auto row, auto above) { return OracleChoice(row, above, OracleMagnitude); }},
      {"entropy", TPngFilter::Entropy,
       [](auto row, auto above) { return OracleChoice(row, above, OracleEntropy); }},
      {"none", TPngFilter::None, [](auto row, auto above) { return OracleFixed(0, row, above); }},
      {"sub", TPngFilter::Sub, [](auto row, auto above) { return OracleFixed(1, row, above); }},
      {"up", TPngFilter::Up, [](auto row, auto above) { return OracleFixed(2, row, above); }},
      {"average", TPngFilter::Average,
       [](auto row, auto above) { return OracleFixed(3, row, above); }},
      {"paeth", TPngFilter::Paeth, [](auto row, auto above) { return OracleFixed(4, row, above); }},
  };
  const char* kKinds[] = {"noise",     "few values", "flat", "ramp across",
                          "ramp down", "sprite",     "icon"};
  for (const size_t width : {1, 2, 3, 7, 16, 31, 64, 255, 513}) {
    const std::vector<std::vector<uint8_t>> rows = RowsOfEveryKind(width);
    const auto name = [&](size_t index) {
      return std::string(kKinds[index % 7]) + (index < 7 ? " 1" : " 2");
    };
    for (const auto& mode : modes) {
      TPngRowFilter filter(mode.Filter, width);
      std::vector<uint8_t> out(filter.FilteredBytes());
      const auto check = [&](size_t row, const std::vector<uint8_t>* above) {
        std::fill(out.begin(), out.end(), 0xA5);
        filter.Filter(rows[row].data(), above != nullptr ? above->data() : nullptr, out.data());
        const std::span<const uint8_t> aboveBytes =
            above != nullptr ? std::span<const uint8_t>(*above) : std::span<const uint8_t>();
        if (out == mode.Oracle(rows[row], aboveBytes)) return true;
        if (mode.Filter != TPngFilter::Entropy) return false;
        // Candidates of equal entropy (the same counts of other byte values, as under a
        // flat row) differ only in the sum's last bits, which follow its order: either
        // may be kept.
        const std::vector<TOracleCandidate> candidates =
            OracleCandidates(rows[row], aboveBytes, OracleEntropy);
        double least = candidates[0].Measure;
        for (const TOracleCandidate& candidate : candidates) {
          least = std::min(least, candidate.Measure);
        }
        for (const TOracleCandidate& candidate : candidates) {
          if (candidate.Filtered == out && candidate.Measure <= least + 1e-9 * (1 - least)) {
            return true;
          }
        }
        return false;
      };
      for (size_t row = 0; row < rows.size(); ++row) {
        EXPECT_TRUE(check(row, nullptr))
            << mode.Name << ", width " << width << ", " << name(row) << ", first row";
        for (size_t above = 0; above < rows.size(); ++above) {
          EXPECT_TRUE(check(row, &rows[above]))
              << mode.Name << ", width " << width << ", " << name(row) << " under " << name(above);
        }
      }
    }
  }
}

}  // namespace
