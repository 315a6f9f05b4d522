/*
 * Applies PNG's row filters to rows of 4-byte pixels, either summing the magnitudes of the
 * filtered bytes or writing them out. With SSE2 the two entry points first run a vector loop over
 * whole groups of four pixels; it returns how many pixels it did, and the plain loops carry on
 * from there into the same sums and output. Without SSE2 the plain loops start at pixel 0.
 * Predictions come from the unfiltered rows, so the output must not overlap row or above.
 */
#include "png/encode/PngFilterPass.h"

#include "png/PngPaeth.h"
#include "system/RedBlueSwap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kPixelBytes = 4;

uint32_t PortableMagnitude(uint8_t value) { return value < 128 ? value : 256u - value; }

// The pixels from `from` on, so that the vector path can leave the last few to these.
void AddMagnitudesPortable(const uint8_t* row, const uint8_t* above, size_t from, size_t width,
                           TPngFilterMagnitudes& sums, uint8_t* paethOut) {
  for (size_t i = from * kPixelBytes; i < width * kPixelBytes; ++i) {
    const int left = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
    sums.None += PortableMagnitude(row[i]);
    sums.Sub += PortableMagnitude(static_cast<uint8_t>(row[i] - left));
    if (above == nullptr) continue;
    const int upperLeft = i >= kPixelBytes ? above[i - kPixelBytes] : 0;
    sums.Up += PortableMagnitude(static_cast<uint8_t>(row[i] - above[i]));
    // The cast wraps the difference modulo 256, as PNG filters do: 3 less a prediction of 5 is
    // stored as 254, whose magnitude is 2.
    const auto paeth = static_cast<uint8_t>(row[i] - PaethPredictor(left, above[i], upperLeft));
    sums.Paeth += PortableMagnitude(paeth);
    paethOut[i] = paeth;
  }
  // Swaps the tail alone, since the vector loop has already swapped the pixels it stored; starting
  // at 0 would swap those back.
  if (above != nullptr && from < width) {
    SwapRedAndBlueInRow(paethOut + from * kPixelBytes, width - from);
  }
}

void WriteFilteredPortable(uint8_t type, const uint8_t* row, const uint8_t* above, size_t from,
                           size_t width, bool swapRedAndBlue, uint8_t* out) {
  for (size_t i = from * kPixelBytes; i < width * kPixelBytes; ++i) {
    const int left = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
    int predicted = 0;
    // Types 2 to 4 dereference above, so the caller must pass a row for them. Type 0 and unlisted
    // types predict 0 and so copy the bytes.
    switch (type) {
      case 1:
        predicted = left;
        break;
      case 2:
        predicted = above[i];
        break;
      case 3:
        predicted = (left + above[i]) / 2;
        break;
      case 4:
        predicted = PaethPredictor(left, above[i], i >= kPixelBytes ? above[i - kPixelBytes] : 0);
        break;
      default:
        break;
    }
    out[i] = static_cast<uint8_t>(row[i] - predicted);
  }
  if (swapRedAndBlue && from < width) {
    SwapRedAndBlueInRow(out + from * kPixelBytes, width - from);
  }
}

#if defined(__SSE2__)

// Four pixels at a time, sixteen bytes side by side; the last one to three pixels go
// through the plain code.

inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Each pixel's left neighbour: the four shifted up by a pixel, the last of the four
// before them in front.
inline __m128i LeftPixels(__m128i pixels, __m128i before) {
  // With p0 p1 p2 p3 after b3, the result is b3 p0 p1 p2. A zero before gives a row's first pixel
  // the left neighbour of 0 that PNG prescribes.
  return _mm_or_si128(_mm_slli_si128(pixels, 4), _mm_srli_si128(before, 12));
}

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// SSE2 has no unsigned "at most" for bytes, so it is tested as min(x, y) == x, which sets a byte
// to 255 where it holds.
inline __m128i AtMost(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }

// Saturation turns a negative difference into 0, so the OR keeps the other one: 10 and 200 give 0
// | 190.
inline __m128i AbsoluteDifference(__m128i x, __m128i y) {
  return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
}

// The Paeth predictor on bytes alone. The distance to the upper left, |(above - upperLeft)
// + (left - upperLeft)|, is the sum of the other two distances when left and above lie on
// the same side of upperLeft and their difference otherwise; a sum past 255 saturates,
// which still leaves it at least either distance, all the comparisons need of it.
inline __m128i PaethPredictor(__m128i left, __m128i above, __m128i upperLeft) {
  // The estimate is left + above - upperLeft, so its distance to left is that of above from
  // upperLeft, and the other way round. For left 10, above 20 and upperLeft 12 the distances are 8
  // and 2, on opposite sides, so 6 to the upper left; above wins.
  const __m128i toLeft = AbsoluteDifference(above, upperLeft);
  const __m128i toAbove = AbsoluteDifference(left, upperLeft);
  // A neighbour equal to upperLeft counts as below it, which changes nothing: its distance is 0,
  // so sum and difference agree.
  const __m128i sameSide = _mm_cmpeq_epi8(AtMost(left, upperLeft), AtMost(above, upperLeft));
  const __m128i toUpperLeft =
      Select(sameSide, _mm_adds_epu8(toLeft, toAbove), AbsoluteDifference(toLeft, toAbove));
  // Ties go to left, then above, then upperLeft, the order PNG fixes. useAbove need not look at
  // toLeft: where left lost to upperLeft alone, above is at least as far off as left and loses
  // too.
  const __m128i useLeft = _mm_and_si128(AtMost(toLeft, toAbove), AtMost(toLeft, toUpperLeft));
  const __m128i useAbove = AtMost(toAbove, toUpperLeft);
  return Select(useLeft, left, Select(useAbove, above, upperLeft));
}

// A byte's magnitude read as signed is the smaller of it and its negation.
inline __m128i AddMagnitudes(__m128i sums, __m128i bytes) {
  const __m128i zero = _mm_setzero_si128();
  // 254 gives min(254, 2) = 2, and 128, its own negation, stays 128. _mm_sad_epu8 then adds up
  // eight bytes into each 64-bit half, at most 1024 a call.
  const __m128i magnitudes = _mm_min_epu8(bytes, _mm_sub_epi8(zero, bytes));
  return _mm_add_epi64(sums, _mm_sad_epu8(magnitudes, zero));
}

inline uint64_t Total(__m128i sums) {
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  return halves[0] + halves[1];
}

size_t MeasureFirstRow(const uint8_t* row, size_t width, TPngFilterMagnitudes& sums) {
  __m128i none = _mm_setzero_si128();
  __m128i sub = none;
  __m128i before = none;
  size_t x = 0;
  // Stops before a group would read past the row: 10 pixels give 8 done, and fewer than 4 give
  // none.
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = Load(row + x * kPixelBytes);
    none = AddMagnitudes(none, pixels);
    sub = AddMagnitudes(sub, _mm_sub_epi8(pixels, LeftPixels(pixels, before)));
    before = pixels;
  }
  // Assigned rather than added, so this has to run before the plain loop adds the tail. Up and
  // Paeth keep their zeros.
  sums.None = Total(none);
  sums.Sub = Total(sub);
  return x;
}

size_t MeasureRow(const uint8_t* row, const uint8_t* above, size_t width,
                  TPngFilterMagnitudes& sums, uint8_t* paethOut) {
  __m128i none = _mm_setzero_si128();
  __m128i sub = none;
  __m128i up = none;
  __m128i paeth = none;
  __m128i before = none;
  __m128i aboveBefore = none;
  size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = Load(row + x * kPixelBytes);
    const __m128i abovePixels = Load(above + x * kPixelBytes);
    const __m128i left = LeftPixels(pixels, before);
    const __m128i upperLeft = LeftPixels(abovePixels, aboveBefore);
    none = AddMagnitudes(none, pixels);
    sub = AddMagnitudes(sub, _mm_sub_epi8(pixels, left));
    up = AddMagnitudes(up, _mm_sub_epi8(pixels, abovePixels));
    const __m128i paethBytes = _mm_sub_epi8(pixels, PaethPredictor(left, abovePixels, upperLeft));
    paeth = AddMagnitudes(paeth, paethBytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(paethOut + x * kPixelBytes),
                     SwapRedBlue4(paethBytes));
    before = pixels;
    aboveBefore = abovePixels;
  }
  sums.None = Total(none);
  sums.Sub = Total(sub);
  sums.Up = Total(up);
  sums.Paeth = Total(paeth);
  return x;
}

// predict(left, above, upperLeft) gives the filter's prediction of four pixels; above and
// upperLeft are zeros for a filter that does not read the row above. Returns the pixels
// done.
template <bool ReadsAbove, bool Swap, typename Predict>
size_t WriteFiltered(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* out,
                     Predict predict) {
  __m128i before = _mm_setzero_si128();
  __m128i aboveBefore = before;
  size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = Load(row + x * kPixelBytes);
    // A filter that does not read above may be given null, so the load is made only when
    // ReadsAbove is set.
    const __m128i abovePixels = ReadsAbove ? Load(above + x * kPixelBytes) : _mm_setzero_si128();
    __m128i filtered = _mm_sub_epi8(pixels, predict(LeftPixels(pixels, before), abovePixels,
                                                    LeftPixels(abovePixels, aboveBefore)));
    if (Swap) filtered = SwapRedBlue4(filtered);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * kPixelBytes), filtered);
    // Kept unfiltered and unswapped, because the next group's first pixel is predicted from the
    // source bytes.
    before = pixels;
    aboveBefore = abovePixels;
  }
  return x;
}

template <bool Swap>
size_t WriteFilteredBy(uint8_t type, const uint8_t* row, const uint8_t* above, size_t width,
                       uint8_t* out) {
  switch (type) {
    case 1:
      return WriteFiltered<false, Swap>(row, above, width, out,
                                        [](__m128i left, __m128i, __m128i) { return left; });
    case 2:
      return WriteFiltered<true, Swap>(row, above, width, out,
                                       [](__m128i, __m128i up, __m128i) { return up; });
    case 3:
      // For 3 and 4, _mm_avg_epu8 gives 4 and the odd low bit takes off 1, leaving 3, as (3 + 4) /
      // 2 does in the plain loop.
      return WriteFiltered<true, Swap>(
          row, above, width, out, [](__m128i left, __m128i up, __m128i) {
            // The average rounded down: the rounded-up average, less one where the sum is odd.
            return _mm_sub_epi8(_mm_avg_epu8(left, up),
                                _mm_and_si128(_mm_xor_si128(left, up), _mm_set1_epi8(1)));
          });
    case 4:
      return WriteFiltered<true, Swap>(row, above, width, out, PaethPredictor);
    default:
      return WriteFiltered<false, Swap>(
          row, above, width, out, [](__m128i, __m128i, __m128i) { return _mm_setzero_si128(); });
  }
}

#endif

}  // namespace

TPngFilterMagnitudes MeasureRowFilters(const uint8_t* row, const uint8_t* above, size_t width,
                                       uint8_t* paethOut) {
#if defined(__SSE2__)
  TPngFilterMagnitudes sums;
  const size_t done = above != nullptr ? MeasureRow(row, above, width, sums, paethOut)
                                       : MeasureFirstRow(row, width, sums);
  // For a width of 10 this adds pixels 8 and 9; when done equals width it adds nothing.
  AddMagnitudesPortable(row, above, done, width, sums, paethOut);
  return sums;
#else
  return MeasureRowFiltersPortable(row, above, width, paethOut);
#endif
}

void WriteFilteredRow(uint8_t type, const uint8_t* row, const uint8_t* above, size_t width,
                      bool swapRedAndBlue, uint8_t* out) {
#if defined(__SSE2__)
  const size_t done = swapRedAndBlue ? WriteFilteredBy<true>(type, row, above, width, out)
                                     : WriteFilteredBy<false>(type, row, above, width, out);
  // Needs the same type and swap flag as the vector loop, or the row's last pixels would be
  // filtered unlike the rest.
  WriteFilteredPortable(type, row, above, done, width, swapRedAndBlue, out);
#else
  WriteFilteredRowPortable(type, row, above, width, swapRedAndBlue, out);
#endif
}

TPngFilterMagnitudes MeasureRowFiltersPortable(const uint8_t* row, const uint8_t* above,
                                               size_t width, uint8_t* paethOut) {
  TPngFilterMagnitudes sums;
  AddMagnitudesPortable(row, above, 0, width, sums, paethOut);
  return sums;
}

void WriteFilteredRowPortable(uint8_t type, const uint8_t* row, const uint8_t* above, size_t width,
                              bool swapRedAndBlue, uint8_t* out) {
  WriteFilteredPortable(type, row, above, 0, width, swapRedAndBlue, out);
}
