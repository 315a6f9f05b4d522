#pragma once
// The five PNG row filters written out plainly, for the files the tests and the fuzzers'
// seeds put together themselves: an oracle apart from the encoder's own fast filters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

inline uint8_t TestPaethPredictor(int left, int above, int upperLeft) {
  const int estimate = left + above - upperLeft;
  const int toLeft = std::abs(estimate - left);
  const int toAbove = std::abs(estimate - above);
  const int toUpperLeft = std::abs(estimate - upperLeft);
  if (toLeft <= toAbove && toLeft <= toUpperLeft) return static_cast<uint8_t>(left);
  if (toAbove <= toUpperLeft) return static_cast<uint8_t>(above);
  return static_cast<uint8_t>(upperLeft);
}

// Appends the filter type (0 to 4), then the row filtered against prior, the row above
// in its pass (empty for a first row, which counts as zeros).
inline void AppendFilteredRow(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> row,
                              std::span<const uint8_t> prior, size_t pixelBytes) {
  out.push_back(type);
  for (size_t i = 0; i < row.size(); ++i) {
    const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
    const int above = prior.empty() ? 0 : prior[i];
    const int upperLeft = i >= pixelBytes && !prior.empty() ? prior[i - pixelBytes] : 0;
    int predicted = 0;
    switch (type) {
      case 1:
        predicted = left;
        break;
      case 2:
        predicted = above;
        break;
      case 3:
        predicted = (left + above) / 2;
        break;
      case 4:
        predicted = TestPaethPredictor(left, above, upperLeft);
        break;
      default:
        break;
    }
    out.push_back(static_cast<uint8_t>(row[i] - predicted));
  }
}
