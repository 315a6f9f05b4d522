#include "png/encode/PngFilters.h"

#include <array>
#include <cmath>

#include "png/encode/PngFilterPass.h"

namespace {

constexpr size_t kPixelBytes = 4;

uint8_t FilterType(TPngFilter filter) {
  switch (filter) {
    case TPngFilter::Sub:
      return 1;
    case TPngFilter::Up:
      return 2;
    case TPngFilter::Average:
      return 3;
    case TPngFilter::Paeth:
      return 4;
    case TPngFilter::None:
    case TPngFilter::Adaptive:
    case TPngFilter::Entropy:
      break;
  }
  return 0;
}

// count * log2(count) for the counts of most byte values in a row, computed as the sum
// below would (so that the sums are the same): log2 took half the time of a row's
// measure on the renders. Larger counts are computed when they occur.
constexpr size_t kTabledCounts = 4096;

const std::array<double, kTabledCounts>& CountTimesLog2Table() {
  static const std::array<double, kTabledCounts> table = [] {
    std::array<double, kTabledCounts> values{};
    for (uint32_t count = 1; count < kTabledCounts; ++count) {
      values[count] = count * std::log2(static_cast<double>(count));
    }
    return values;
  }();
  return table;
}

double CountTimesLog2(uint32_t count, const std::array<double, kTabledCounts>& table) {
  return count < kTabledCounts ? table[count] : count * std::log2(static_cast<double>(count));
}

// Rows shorter than this (a 256-pixel row is 1 KiB) are measured over the values they hold.
constexpr size_t kShortRowBytes = 1024;

// The bytes' order-0 entropy, less a constant for the row: minus the sum over the byte
// values of count * log2(count).
double Entropy(const uint8_t* bytes, size_t n) {
  const std::array<double, kTabledCounts>& table = CountTimesLog2Table();
  if (n < kShortRowBytes) {
    // One table, summed over the values that occur: clearing and summing four tables of
    // every value took an icon's row far longer than its bytes.
    uint16_t once[256] = {};
    for (size_t i = 0; i < n; ++i) ++once[bytes[i]];
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t count = once[bytes[i]];
      if (count > 1) sum -= CountTimesLog2(count, table);
      once[bytes[i]] = 0;
    }
    return sum;
  }
  uint32_t counts[4][256] = {};
  size_t i = 0;
  // Four tables, so that repeated values do not wait on one counter.
  for (; i + 4 <= n; i += 4) {
    ++counts[0][bytes[i]];
    ++counts[1][bytes[i + 1]];
    ++counts[2][bytes[i + 2]];
    ++counts[3][bytes[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][bytes[i]];
  double sum = 0;
  for (int value = 0; value < 256; ++value) {
    const uint32_t count =
        counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
    if (count > 1) sum -= CountTimesLog2(count, table);
  }
  return sum;
}

// Without a row above, the filters that read it are replaced by the one that gives the
// same bytes (Up by None, Paeth by Sub) or, for Average, by Sub.
TPngFilter WithoutRowAbove(TPngFilter filter) {
  switch (filter) {
    case TPngFilter::Up:
      return TPngFilter::None;
    case TPngFilter::Average:
    case TPngFilter::Paeth:
      return TPngFilter::Sub;
    case TPngFilter::None:
    case TPngFilter::Sub:
    case TPngFilter::Adaptive:
    case TPngFilter::Entropy:
      break;
  }
  return filter;
}

}  // namespace

TPngRowFilter::TPngRowFilter(TPngFilter filter, size_t width) : FFilter(filter), FWidth(width) {
  if (filter == TPngFilter::Entropy) FCandidate.resize(width * kPixelBytes);
}

void TPngRowFilter::Filter(const uint8_t* row, const uint8_t* previous, uint8_t* out) {
  if (FFilter == TPngFilter::Adaptive) {
    out[0] = ChooseByMagnitude(row, previous, out + 1);
    if (out[0] != 4) WriteFilteredRow(out[0], row, previous, FWidth, true, out + 1);
    return;
  }
  const uint8_t type = FFilter == TPngFilter::Entropy
                           ? ChooseByEntropy(row, previous)
                           : FilterType(previous != nullptr ? FFilter : WithoutRowAbove(FFilter));
  out[0] = type;
  WriteFilteredRow(type, row, previous, FWidth, true, out + 1);
}

// Of None, Up, Sub and Paeth in that order, the first with the least sum (Average is left
// out: its rows often look smallest by the sum of magnitudes yet compress worse, by 2 to
// 7 % on photographs and renders). All four are measured in one pass, which leaves Paeth's
// bytes in out, so that a short row does not pay for four passes and three copies.
uint8_t TPngRowFilter::ChooseByMagnitude(const uint8_t* row, const uint8_t* previous,
                                         uint8_t* out) const {
  const TPngFilterMagnitudes sums = MeasureRowFilters(row, previous, FWidth, out);
  uint8_t type = 0;
  uint64_t best = sums.None;
  if (previous != nullptr && sums.Up < best) {
    type = 2;
    best = sums.Up;
  }
  if (sums.Sub < best) {
    type = 1;
    best = sums.Sub;
  }
  if (previous != nullptr && sums.Paeth < best) type = 4;
  return type;
}

// The same candidates by entropy, measured on the bytes before red and blue are swapped
// (the sum's order, and so its last bits, follows the bytes').
uint8_t TPngRowFilter::ChooseByEntropy(const uint8_t* row, const uint8_t* previous) {
  const size_t n = FWidth * kPixelBytes;
  uint8_t type = 0;
  double best = Entropy(row, n);
  // The least the measure gives, for a row of one byte value (and only for such a row):
  // none of the later candidates can do better, and a tie keeps the earlier one.
  const double least = -CountTimesLog2(static_cast<uint32_t>(n), CountTimesLog2Table());
  for (const TPngFilter candidate : {TPngFilter::Up, TPngFilter::Sub, TPngFilter::Paeth}) {
    if (best <= least) break;
    if (previous == nullptr && candidate != TPngFilter::Sub) continue;
    const uint8_t candidateType = FilterType(candidate);
    WriteFilteredRow(candidateType, row, previous, FWidth, false, FCandidate.data());
    const double size = Entropy(FCandidate.data(), n);
    if (size < best) {
      best = size;
      type = candidateType;
    }
  }
  return type;
}
