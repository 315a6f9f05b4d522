/*
 * Builds the premultiplied pixels a drawing reads, optionally shrunk by whole factors.
 * MakeReducedSource sizes the result, then splits its rows among threads: PremultiplyRows converts
 * pixel for pixel when both factors are 1, otherwise ReduceRows averages bins. Each range writes
 * only its own output rows, so the threads need no lock. After a cancel the remaining pixels stay
 * zero.
 */
#include "imaging/ReducedSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/Image.h"
#include "system/ParallelRanges.h"
#include "system/Progress.h"
#include "system/SpeedPolicy.h"

namespace {

// c * a / 255, rounded.
uint32_t Premultiply(uint32_t channel, uint32_t alpha) {
  // Adding the high byte back turns a division by 256 into a rounded one by 255: 200 at alpha 128
  // gives 25728, then 25828 >> 8 = 100.
  const uint32_t product = channel * alpha + 128;
  return (product + (product >> 8)) >> 8;
}

void PremultiplyRows(const GpImage& image, TReducedSource& out, int firstRow, int endRow) {
  for (int y = firstRow; y < endRow; ++y) {
    // A cancelled drawing is never shown: the rest is left as it is.
    if (ProgressCancelled()) return;
    ProgressAdvance(1);
    const uint8_t* in = image.Row(y);
    uint32_t* row = out.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.Width);
    for (int x = 0; x < image.Width(); ++x, in += 4) {
      const uint32_t alpha = in[3];
      row[x] = (alpha << 24) | (Premultiply(in[2], alpha) << 16) |
               (Premultiply(in[1], alpha) << 8) | Premultiply(in[0], alpha);
    }
  }
}

// Sums c * a and a over each bin, so that each average is rounded once. Throws
// std::bad_alloc.
void ReduceRows(const GpImage& image, TReducedSource& out, int firstBinRow, int endBinRow) {
  // Each range has its own sums, four per bin in the order blue, green, red, alpha, cleared for
  // every row of bins.
  std::vector<uint64_t> sums(static_cast<size_t>(out.Width) * 4);
  for (int binY = firstBinRow; binY < endBinRow; ++binY) {
    if (ProgressCancelled()) return;
    ProgressAdvance(1);
    std::fill(sums.begin(), sums.end(), 0);
    const int firstRow = binY * out.FactorY;
    // The last row of bins may cover fewer source rows; the count below follows from this.
    const int endRow = std::min(firstRow + out.FactorY, image.Height());
    for (int y = firstRow; y < endRow; ++y) {
      const uint8_t* in = image.Row(y);
      for (int binX = 0; binX < out.Width; ++binX) {
        const int endColumn = std::min((binX + 1) * out.FactorX, image.Width());
        // Blue and red products side by side in the two halves of one word: each is at
        // most 255 * 255, and a bin is at most kMaxPictureSide pixels wide, so neither
        // half overflows into the other within a row.
        uint64_t blueRed = 0, green = 0, alpha = 0;
        for (int x = binX * out.FactorX; x < endColumn; ++x) {
          uint32_t pixel;
          std::memcpy(&pixel, in + static_cast<size_t>(x) * 4, 4);
          const uint64_t a = pixel >> 24;
          // Blue stays in bits 0 to 7 and red moves to bits 32 to 39, so one multiplication
          // weights both.
          blueRed += ((pixel & 0xFFu) | (uint64_t{pixel & 0xFF0000u} << 16)) * a;
          green += ((pixel >> 8) & 0xFFu) * a;
          alpha += a;
        }
        uint64_t* sum = &sums[static_cast<size_t>(binX) * 4];
        // The halves are split into 64-bit sums after every row, because only a single row is sure
        // to fit 32 bits.
        sum[0] += blueRed & 0xFFFFFFFFu;
        sum[1] += green;
        sum[2] += blueRed >> 32;
        sum[3] += alpha;
      }
    }
    uint32_t* row = out.Pixels.data() + static_cast<size_t>(binY) * static_cast<size_t>(out.Width);
    for (int binX = 0; binX < out.Width; ++binX) {
      // The last bin may be narrower: width 10 at factor 4 makes bins of 4, 4 and 2 columns.
      const uint64_t columns = static_cast<uint64_t>(
          std::min((binX + 1) * out.FactorX, image.Width()) - binX * out.FactorX);
      const uint64_t count = columns * static_cast<uint64_t>(endRow - firstRow);
      const uint64_t* sum = &sums[static_cast<size_t>(binX) * 4];
      const auto average = [count](uint64_t total, uint64_t scale) {
        // Half the divisor is added to round. Colour sums carry an extra factor of 255 from alpha,
        // hence the scale: an opaque 255 beside a transparent pixel gives (65025 + 255) / 510 =
        // 128.
        return static_cast<uint32_t>((total + count * scale / 2) / (count * scale));
      };
      row[binX] = (average(sum[3], 1) << 24) | (average(sum[2], 255) << 16) |
                  (average(sum[1], 255) << 8) | average(sum[0], 255);
    }
  }
}

static_assert(uint64_t{kMaxPictureSide} * 255 * 255 < (uint64_t{1} << 32),
              "a row of a bin fits half a word");

}  // namespace

TReducedSource MakeReducedSource(const GpImage& image, int factorX, int factorY) {
  TReducedSource out;
  // A factor below 1 counts as 1, which also keeps the divisions below from dividing by zero.
  out.FactorX = std::max(1, factorX);
  out.FactorY = std::max(1, factorY);
  out.Width = (image.Width() + out.FactorX - 1) / out.FactorX;
  out.Height = (image.Height() + out.FactorY - 1) / out.FactorY;
  out.Pixels.resize(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height));
  // Progress counts output rows, so both row functions advance by one for each.
  ProgressUnits(out.Height);
  if (out.FactorX == 1 && out.FactorY == 1) {
    RunInRanges(
        out.Height, kMinimumReduceSourceRowsPerThread,
        [&](int first, int end) { PremultiplyRows(image, out, first, end); }, kMaxReduceThreads);
  } else {
    // A row of bins reads FactorY source rows, so fewer of them make a thread worthwhile.
    RunInRanges(
        out.Height, std::max(1, kMinimumReduceSourceRowsPerThread / out.FactorY),
        [&](int first, int end) { ReduceRows(image, out, first, end); }, kMaxReduceThreads);
  }
  return out;
}
