/*
 * Turns one row of four-byte pixels into a PNG scanline: a filter type byte, then the row's bytes
 * less a prediction from their neighbours, with the first and third channels exchanged last.
 * Predictions read the unfiltered rows, so a scanline depends only on its row and the one above,
 * and rows can be filtered in any order or again. The result lies in the object's own buffers and
 * holds only until the next call, so threads need an object each.
 */
#include "imaging/PngFilters.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPixelBytes = 4;

// The filters work byte by byte against the byte one pixel to the left, so they give the
// same result on B,G,R,A as on R,G,B,A; the channels are swapped afterwards.
void FilterNone(const uint8_t* __restrict row, size_t n, uint8_t* __restrict out) {
  std::memcpy(out, row, n);
}

void FilterSub(const uint8_t* __restrict row, size_t n, uint8_t* __restrict out) {
  for (size_t i = 0; i < kPixelBytes; ++i) out[i] = row[i];
  for (size_t i = kPixelBytes; i < n; ++i) {
    // The difference wraps modulo 256, which the decoder's addition undoes: 5 after 10 is stored
    // as 251.
    out[i] = static_cast<uint8_t>(row[i] - row[i - kPixelBytes]);
  }
}

void FilterUp(const uint8_t* __restrict row, const uint8_t* __restrict up, size_t n,
              uint8_t* __restrict out) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
}

void FilterAverage(const uint8_t* __restrict row, const uint8_t* __restrict up, size_t n,
                   uint8_t* __restrict out) {
  // The first pixel has no left neighbour; it counts as zero, which leaves half of the byte above.
  for (size_t i = 0; i < kPixelBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i] / 2);
  for (size_t i = kPixelBytes; i < n; ++i) {
    // The sum is formed as int and cannot wrap: 200 and 100 average to 150.
    out[i] = static_cast<uint8_t>(row[i] - (row[i - kPixelBytes] + up[i]) / 2);
  }
}

uint8_t PaethPredictor(int left, int above, int upperLeft) {
  const int estimate = left + above - upperLeft;
  const int toLeft = std::abs(estimate - left);
  const int toAbove = std::abs(estimate - above);
  const int toUpperLeft = std::abs(estimate - upperLeft);
  // On a tie left wins, then above; the decoder must choose alike. For left 10, above 20, upper
  // left 12 the estimate is 18, the distances are 8, 2 and 6, and above is taken.
  if (toLeft <= toAbove && toLeft <= toUpperLeft) return static_cast<uint8_t>(left);
  if (toAbove <= toUpperLeft) return static_cast<uint8_t>(above);
  return static_cast<uint8_t>(upperLeft);
}

void FilterPaeth(const uint8_t* __restrict row, const uint8_t* __restrict up, size_t n,
                 uint8_t* __restrict out) {
  // With left and upper left zero, the predictor always comes to the byte above.
  for (size_t i = 0; i < kPixelBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
  for (size_t i = kPixelBytes; i < n; ++i) {
    const uint8_t predicted = PaethPredictor(row[i - kPixelBytes], up[i], up[i - kPixelBytes]);
    out[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

// The filter type byte of each filter.
uint8_t FilterType(PngFilter filter) {
  switch (filter) {
    case PngFilter::Sub:
      return 1;
    case PngFilter::Up:
      return 2;
    case PngFilter::Average:
      return 3;
    case PngFilter::Paeth:
      return 4;
    case PngFilter::None:
    case PngFilter::Adaptive:
      break;
  }
  return 0;
}

void ApplyFilter(PngFilter filter, const uint8_t* row, const uint8_t* up, size_t n, uint8_t* out) {
  out[0] = FilterType(filter);
  switch (filter) {
    case PngFilter::Sub:
      FilterSub(row, n, out + 1);
      return;
    case PngFilter::Up:
      FilterUp(row, up, n, out + 1);
      return;
    case PngFilter::Average:
      FilterAverage(row, up, n, out + 1);
      return;
    case PngFilter::Paeth:
      FilterPaeth(row, up, n, out + 1);
      return;
    case PngFilter::None:
    case PngFilter::Adaptive:
      FilterNone(row, n, out + 1);
      return;
  }
}

// The usual measure for choosing a filter: bytes read as signed, summed by magnitude.
uint64_t Magnitude(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  // 251 stands for -5 and adds 5.
  for (size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

void SwapRedAndBlue(uint8_t* pixels, size_t n) {
  for (size_t i = 0; i + kPixelBytes <= n; i += kPixelBytes) {
    uint32_t pixel;
    // The pixels follow the type byte and so are unaligned, hence the copy.
    std::memcpy(&pixel, pixels + i, sizeof pixel);
    // 0x11223344 becomes 0x11443322.
    pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    std::memcpy(pixels + i, &pixel, sizeof pixel);
  }
}

}  // namespace

TPngRowFilter::TPngRowFilter(PngFilter filter, size_t width)
    : FFilter(filter), FOut(1 + width * kPixelBytes), FZeroRow(width * kPixelBytes) {
  // Same size as FOut, since the two are swapped.
  if (filter == PngFilter::Adaptive) FCandidate.resize(FOut.size());
}

const uint8_t* TPngRowFilter::Filter(const uint8_t* row, const uint8_t* previous) {
  // Above the first row PNG assumes zeros.
  const uint8_t* up = previous != nullptr ? previous : FZeroRow.data();
  const size_t n = FZeroRow.size();
  if (FFilter != PngFilter::Adaptive) {
    ApplyFilter(FFilter, row, up, n, FOut.data());
  } else {
    ApplyFilter(PngFilter::None, row, up, n, FOut.data());
    uint64_t best = Magnitude(FOut.data() + 1, n);
    for (const PngFilter candidate :
         {PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
      ApplyFilter(candidate, row, up, n, FCandidate.data());
      const uint64_t magnitude = Magnitude(FCandidate.data() + 1, n);
      // Strictly less, so a tie keeps the earlier filter; an all-zero row stays with None.
      if (magnitude < best) {
        best = magnitude;
        // Exchanges the buffers without copying; the type byte moves along, and the loser is
        // overwritten by the next candidate.
        FOut.swap(FCandidate);
      }
    }
  }
  SwapRedAndBlue(FOut.data() + 1, n);
  return FOut.data();
}
