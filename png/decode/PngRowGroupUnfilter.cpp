#include "png/decode/PngRowGroupUnfilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "png/PngPaeth.h"
#include "png/decode/PngRowUnfilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)

// Two registers of two rows each, every pixel's four bytes in 16-bit lanes.
static_assert(kPngRowGroupRows == 4);

constexpr size_t kSwapped[4] = {2, 1, 0, 3};  // R,G,B,A in, B,G,R,A out

uint32_t LoadWord(const uint8_t* bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, 4);
  return word;
}

void StoreWord(uint8_t* bytes, uint32_t word) { std::memcpy(bytes, &word, 4); }

inline int PredictByte(uint8_t filter, int left, int up, int upLeft) {
  switch (filter) {
    case 1:
      return left;
    case 2:
      return up;
    case 3:
      return (left + up) >> 1;
    case 4:
      return PaethPredictor(left, up, upLeft);
    default:
      return 0;
  }
}

struct TGroup {
  const uint8_t* Filters;
  const uint8_t* Filtered;
  size_t FilteredStride;
  const uint8_t* Above;
  uint8_t* const* Out;

  const uint8_t* RowAbove(size_t k) const { return k == 0 ? Above : Out[k - 1]; }
  const uint8_t* FilteredRow(size_t k) const { return Filtered + k * FilteredStride; }
};

// Pixel x of row k on its own, for the pixels where the rows' staggered start and end
// leave a row without its neighbours. kBytes 4: R,G,B,A pixels; 3: R,G,B, written opaque.
template <size_t kBytes>
void UnfilterPixel(const TGroup& group, size_t k, size_t x) {
  const uint8_t* in = group.FilteredRow(k) + kBytes * x;
  const uint8_t* up = group.RowAbove(k);
  uint8_t* row = group.Out[k];
  for (size_t c = 0; c < kBytes; ++c) {
    const int left = x > 0 ? row[4 * x - 4 + c] : 0;
    const int above = up != nullptr ? up[4 * x + c] : 0;
    const int upLeft = up != nullptr && x > 0 ? up[4 * x - 4 + c] : 0;
    row[4 * x + c] =
        static_cast<uint8_t>(in[kSwapped[c]] + PredictByte(group.Filters[k], left, above, upLeft));
  }
  if constexpr (kBytes == 3) row[4 * x + 3] = 0xFF;
}

// Pixel x of a filtered row of kBytes-byte pixels as a word of its bytes, R lowest; an RGB
// pixel's alpha byte 0, read without passing the pixel.
template <size_t kBytes>
inline uint32_t LoadFiltered(const uint8_t* row, size_t x) {
  if constexpr (kBytes == 4) {
    return LoadWord(row + 4 * x);
  } else {
    const uint8_t* pixel = row + 3 * x;
    return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
  }
}

// Two pixels' bytes, in words of B,G,R,A, widened to 16-bit lanes: low in the low half.
inline __m128i Widen(uint32_t low, uint32_t high) {
  return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
                                              _mm_cvtsi32_si128(static_cast<int>(high))),
                           _mm_setzero_si128());
}

// Two widened pixels of R,G,B,A as B,G,R,A.
inline __m128i SwapRedAndBlueLanes(__m128i pixels) {
  constexpr int kSwap = _MM_SHUFFLE(3, 0, 1, 2);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, kSwap), kSwap);
}

// The lanes of a register's two rows that take one filter's prediction.
struct TLaneMasks {
  __m128i Sub;
  __m128i Up;
  __m128i Average;
  __m128i Paeth;
};

TLaneMasks MasksFor(uint8_t low, uint8_t high) {
  const auto mask = [low, high](uint8_t filter) {
    return _mm_set_epi64x(high == filter ? -1 : 0, low == filter ? -1 : 0);
  };
  return {mask(1), mask(2), mask(3), mask(4)};
}

// Each lane's prediction from the pixel to its left (a), above (b) and above left (c),
// by its row's filter (Paeth on every lane when kPaethOnly).
template <bool kPaethOnly>
inline __m128i Predict(__m128i a, __m128i b, __m128i c, const TLaneMasks& masks) {
  const __m128i paeth = PaethPredictorLanes(a, b, c);
  if constexpr (kPaethOnly) return paeth;
  const __m128i average = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
  return _mm_or_si128(
      _mm_or_si128(_mm_and_si128(paeth, masks.Paeth), _mm_and_si128(a, masks.Sub)),
      _mm_or_si128(_mm_and_si128(b, masks.Up), _mm_and_si128(average, masks.Average)));
}

// Steps begin .. end - 1 of a group: at step i row k is at pixel i - k, so that it has the
// pixel above it from the step before; steps 0 .. width + kLast - 1 do the whole group,
// those under kLast and from width on a row at a time, where the stagger leaves rows
// without their neighbours. The rows' state is taken from what they hold at begin.
template <size_t kBytes, bool kPaethOnly>
void UnfilterGroupSteps(const TGroup& group, size_t width, size_t begin, size_t end) {
  constexpr size_t kLast = kPngRowGroupRows - 1;
  const auto edgeStep = [&](size_t i) {
    for (size_t k = 0; k < kPngRowGroupRows; ++k) {
      if (i >= k && i - k < width) UnfilterPixel<kBytes>(group, k, i - k);
    }
  };
  for (size_t i = begin; i < std::min(end, kLast); ++i) edgeStep(i);
  const size_t first = std::max(begin, kLast);
  const size_t last = std::min(end, width);
  if (first < last) {
    // Row k's left is the pixel it finished last, the pixel above it the one row k - 1
    // finished last, and above left the one before that.
    const auto lastDone = [first](const uint8_t* row, size_t k) {
      return row != nullptr && first > k ? LoadWord(row + 4 * (first - 1 - k)) : 0u;
    };
    uint32_t left[kPngRowGroupRows];
    uint32_t upLeft[kPngRowGroupRows];
    for (size_t k = 0; k < kPngRowGroupRows; ++k) {
      left[k] = lastDone(group.Out[k], k);
      upLeft[k] = lastDone(group.RowAbove(k), k);
    }
    __m128i leftLow = Widen(left[0], left[1]);
    __m128i leftHigh = Widen(left[2], left[3]);
    __m128i upLeftLow = Widen(upLeft[0], upLeft[1]);
    __m128i upLeftHigh = Widen(upLeft[2], upLeft[3]);
    const TLaneMasks masksLow = MasksFor(group.Filters[0], group.Filters[1]);
    const TLaneMasks masksHigh = MasksFor(group.Filters[2], group.Filters[3]);
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    // An RGB pixel's alpha lane is worked out apart from the others and stored opaque.
    const __m128i opaque =
        kBytes == 4 ? _mm_setzero_si128() : _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const uint8_t* in[kPngRowGroupRows];
    for (size_t k = 0; k < kPngRowGroupRows; ++k) in[k] = group.FilteredRow(k);
    uint8_t* const* out = group.Out;
    const uint8_t* above = group.Above;
    for (size_t i = first; i < last; ++i) {
      const size_t at = 4 * i;
      const uint32_t up0 = above != nullptr ? LoadWord(above + at) : 0;
      // Row k's pixel above is the one row k - 1 finished in the step before.
      const __m128i upLow = _mm_unpacklo_epi64(Widen(up0, 0), leftLow);
      const __m128i upHigh = _mm_castpd_si128(
          _mm_shuffle_pd(_mm_castsi128_pd(leftLow), _mm_castsi128_pd(leftHigh), 1));
      // Row k is k pixels behind row 0.
      const __m128i inLow = SwapRedAndBlueLanes(
          Widen(LoadFiltered<kBytes>(in[0], i), LoadFiltered<kBytes>(in[1], i - 1)));
      const __m128i inHigh = SwapRedAndBlueLanes(
          Widen(LoadFiltered<kBytes>(in[2], i - 2), LoadFiltered<kBytes>(in[3], i - 3)));
      leftLow = _mm_and_si128(
          _mm_add_epi16(inLow, Predict<kPaethOnly>(leftLow, upLow, upLeftLow, masksLow)), lowBytes);
      leftHigh = _mm_and_si128(
          _mm_add_epi16(inHigh, Predict<kPaethOnly>(leftHigh, upHigh, upLeftHigh, masksHigh)),
          lowBytes);
      upLeftLow = upLow;
      upLeftHigh = upHigh;
      const __m128i pixels = _mm_or_si128(_mm_packus_epi16(leftLow, leftHigh), opaque);
      StoreWord(out[0] + at, static_cast<uint32_t>(_mm_cvtsi128_si32(pixels)));
      StoreWord(out[1] + at - 4,
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(pixels, 4))));
      StoreWord(out[2] + at - 8,
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(pixels, 8))));
      StoreWord(out[3] + at - 12,
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(pixels, 12))));
    }
  }
  for (size_t i = std::max(begin, width); i < end; ++i) edgeStep(i);
}

template <size_t kBytes>
void UnfilterSteps(const TGroup& group, size_t width, size_t begin, size_t end) {
  constexpr uint8_t kPaeth = 4;
  const uint8_t* filters = group.Filters;
  if (filters[0] == kPaeth && filters[1] == kPaeth && filters[2] == kPaeth &&
      filters[3] == kPaeth) {
    UnfilterGroupSteps<kBytes, true>(group, width, begin, end);
  } else {
    UnfilterGroupSteps<kBytes, false>(group, width, begin, end);
  }
}

#endif

// The rows one at a time, each a piece the stagger's width behind the row above: for a
// processor without SSE2 and for rows narrower than the stagger.
void UnfilterRowsApart(size_t kBytes, const uint8_t* filters, const uint8_t* filtered,
                       size_t filteredStride, const uint8_t* above, uint8_t* const* out,
                       size_t width, size_t begin, size_t end) {
  const auto unfilter = kBytes == 4 ? UnfilterRgbaPieceToBgra : UnfilterRgbPieceToBgra;
  for (size_t k = 0; k < kPngRowGroupRows; ++k) {
    const size_t from = std::min(width, begin > k ? begin - k : 0);
    const size_t to =
        end >= width + kPngRowGroupRows - 1 ? width : std::min(width, end > k ? end - k : 0);
    if (from < to) {
      unfilter(filters[k], filtered + k * filteredStride, k == 0 ? above : out[k - 1], out[k], from,
               to);
    }
  }
}

void UnfilterPiece(size_t kBytes, const uint8_t* filters, const uint8_t* filtered,
                   size_t filteredStride, const uint8_t* above, uint8_t* const* out, size_t width,
                   size_t begin, size_t end) {
  // A piece that reaches the end of row 0 finishes every row.
  const size_t endStep = end >= width ? width + kPngRowGroupRows - 1 : end;
#if defined(__SSE2__)
  if (width >= kPngRowGroupRows) {
    const TGroup group{filters, filtered, filteredStride, above, out};
    if (kBytes == 4) {
      UnfilterSteps<4>(group, width, begin, endStep);
    } else {
      UnfilterSteps<3>(group, width, begin, endStep);
    }
    return;
  }
#endif
  UnfilterRowsApart(kBytes, filters, filtered, filteredStride, above, out, width, begin, endStep);
}

}  // namespace

uint8_t* PngRowCopiesFor(uint8_t* copies, const uint8_t* out) {
  const uintptr_t distance = reinterpret_cast<uintptr_t>(out) + kPngRowCopiesSlack / 2 -
                             reinterpret_cast<uintptr_t>(copies);
  return copies + (distance & (kPngRowCopiesSlack - 1));
}

bool PngRowGroupPays(const uint8_t* filters) {
#if defined(__SSE2__)
  // Tenths of a nanosecond a pixel of one row, by filter type, as measured above.
  constexpr int kAlone[] = {1, 3, 2, 18, 49};
  constexpr int kGroup = 70;
  constexpr int kPaethGroup = 57;
  int alone = 0;
  bool allPaeth = true;
  for (size_t k = 0; k < kPngRowGroupRows; ++k) {
    alone += filters[k] < std::size(kAlone) ? kAlone[filters[k]] : 0;
    allPaeth = allPaeth && filters[k] == 4;
  }
  return alone > (allPaeth ? kPaethGroup : kGroup);
#else
  static_cast<void>(filters);
  return false;
#endif
}

void UnfilterRgbaRowGroupToBgra(const uint8_t* filters, const uint8_t* filtered,
                                size_t filteredStride, const uint8_t* above, uint8_t* const* out,
                                size_t width) {
  UnfilterPiece(4, filters, filtered, filteredStride, above, out, width, 0, width);
}

void UnfilterRgbaRowGroupPieceToBgra(const uint8_t* filters, const uint8_t* filtered,
                                     size_t filteredStride, const uint8_t* above,
                                     uint8_t* const* out, size_t width, size_t begin, size_t end) {
  UnfilterPiece(4, filters, filtered, filteredStride, above, out, width, begin, end);
}

void UnfilterRgbRowGroupPieceToBgra(const uint8_t* filters, const uint8_t* filtered,
                                    size_t filteredStride, const uint8_t* above,
                                    uint8_t* const* out, size_t width, size_t begin, size_t end) {
  UnfilterPiece(3, filters, filtered, filteredStride, above, out, width, begin, end);
}
