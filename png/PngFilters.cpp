#include "png/PngFilters.h"

#include <array>
#include <cmath>
#include <cstring>

#include "system/RedBlueSwap.h"

namespace {

constexpr size_t kPixelBytes = 4;

// The filters work byte by byte against the byte one pixel to the left, so they give the
// same result on B,G,R,A as on R,G,B,A; the channels are swapped afterwards. Each output
// byte depends on input bytes only, so the loops vectorize.
void FilterNone(const uint8_t* __restrict row, size_t n, uint8_t* __restrict out) {
  std::memcpy(out, row, n);
}

void FilterSub(const uint8_t* __restrict row, size_t n, uint8_t* __restrict out) {
  for (size_t i = 0; i < kPixelBytes; ++i) out[i] = row[i];
  for (size_t i = kPixelBytes; i < n; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - row[i - kPixelBytes]);
  }
}

void FilterUp(const uint8_t* __restrict row, const uint8_t* __restrict up, size_t n,
              uint8_t* __restrict out) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
}

void FilterAverage(const uint8_t* __restrict row, const uint8_t* __restrict up, size_t n,
                   uint8_t* __restrict out) {
  for (size_t i = 0; i < kPixelBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i] / 2);
  for (size_t i = kPixelBytes; i < n; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - (row[i - kPixelBytes] + up[i]) / 2);
  }
}

void FilterPaeth(const uint8_t* __restrict row, const uint8_t* __restrict up, size_t n,
                 uint8_t* __restrict out) {
  for (size_t i = 0; i < kPixelBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
  for (size_t i = kPixelBytes; i < n; ++i) {
    const int left = row[i - kPixelBytes];
    const int above = up[i];
    const int upperLeft = up[i - kPixelBytes];
    // The distances of left + above - upperLeft to each neighbour, without branches.
    const int toLeft = above > upperLeft ? above - upperLeft : upperLeft - above;
    const int toAbove = left > upperLeft ? left - upperLeft : upperLeft - left;
    const int sum = left + above - 2 * upperLeft;
    const int toUpperLeft = sum < 0 ? -sum : sum;
    const int predicted = toLeft <= toAbove && toLeft <= toUpperLeft ? left
                          : toAbove <= toUpperLeft                   ? above
                                                                     : upperLeft;
    out[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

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

void ApplyFilter(TPngFilter filter, const uint8_t* row, const uint8_t* up, size_t n, uint8_t* out) {
  out[0] = FilterType(filter);
  switch (filter) {
    case TPngFilter::Sub:
      FilterSub(row, n, out + 1);
      return;
    case TPngFilter::Up:
      FilterUp(row, up, n, out + 1);
      return;
    case TPngFilter::Average:
      FilterAverage(row, up, n, out + 1);
      return;
    case TPngFilter::Paeth:
      FilterPaeth(row, up, n, out + 1);
      return;
    case TPngFilter::None:
    case TPngFilter::Adaptive:
    case TPngFilter::Entropy:
      FilterNone(row, n, out + 1);
      return;
  }
}

// The usual measure for choosing a filter: bytes read as signed, summed by magnitude.
uint64_t Magnitude(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  // Partial sums that cannot overflow, so that the inner loop vectorizes.
  constexpr size_t kRun = 1 << 16;
  for (size_t start = 0; start < n; start += kRun) {
    const size_t end = start + kRun < n ? start + kRun : n;
    uint32_t part = 0;
    for (size_t i = start; i < end; ++i) {
      const uint8_t value = bytes[i];
      part += value < 128 ? value : 256u - value;
    }
    sum += part;
  }
  return sum;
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

TPngRowFilter::TPngRowFilter(TPngFilter filter, size_t width)
    : FFilter(filter), FBest(1 + width * kPixelBytes) {
  if (filter == TPngFilter::Adaptive || filter == TPngFilter::Entropy)
    FCandidate.resize(FBest.size());
}

void TPngRowFilter::Filter(const uint8_t* row, const uint8_t* previous, uint8_t* out) {
  const size_t n = FBest.size() - 1;
  if (FFilter != TPngFilter::Adaptive && FFilter != TPngFilter::Entropy) {
    ApplyFilter(previous != nullptr ? FFilter : WithoutRowAbove(FFilter), row, previous, n, out);
  } else {
    const bool byEntropy = FFilter == TPngFilter::Entropy;
    const auto measure = [&](const uint8_t* bytes) {
      return byEntropy ? Entropy(bytes, n) : static_cast<double>(Magnitude(bytes, n));
    };
    ApplyFilter(TPngFilter::None, row, previous, n, FBest.data());
    double best = measure(FBest.data() + 1);
    // The least either measure gives, for a row of one byte value (and only for such a
    // row): none of the later candidates can do better, and a tie keeps the earlier one.
    const double least =
        byEntropy ? -CountTimesLog2(static_cast<uint32_t>(n), CountTimesLog2Table()) : 0;
    // Average is left out: its rows often look smallest by the sum of magnitudes yet
    // compress worse, by 2 to 7 % on photographs and renders.
    static constexpr TPngFilter kCandidates[] = {TPngFilter::Up, TPngFilter::Sub,
                                                 TPngFilter::Paeth};
    for (const TPngFilter candidate : kCandidates) {
      if (best <= least) break;
      if (previous == nullptr && candidate != TPngFilter::Sub) continue;
      ApplyFilter(candidate, row, previous, n, FCandidate.data());
      const double size = measure(FCandidate.data() + 1);
      if (size < best) {
        best = size;
        FBest.swap(FCandidate);
      }
    }
    std::memcpy(out, FBest.data(), n + 1);
  }
  SwapRedAndBlueInRow(out + 1, n / kPixelBytes);
}
