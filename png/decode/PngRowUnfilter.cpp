#include "png/decode/PngRowUnfilter.h"

#include <cstdlib>
#include <cstring>

#include "png/PngPaeth.h"
#include "system/RedBlueSwap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)

inline __m128i LoadPixel(const uint8_t* bytes) {
  uint32_t pixel = 0;
  std::memcpy(&pixel, bytes, 4);
  return _mm_cvtsi32_si128(static_cast<int>(pixel));
}

inline __m128i LoadSwappedPixel(const uint8_t* bytes) {
  uint32_t pixel = 0;
  std::memcpy(&pixel, bytes, 4);
  return _mm_cvtsi32_si128(static_cast<int>(SwapRedAndBlue(pixel)));
}

// An RGB pixel's three bytes as B,G,R with alpha 0, read without passing them.
inline __m128i LoadSwappedRgb(const uint8_t* bytes) {
  const uint32_t pixel = uint32_t{bytes[2]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[0]} << 16;
  return _mm_cvtsi32_si128(static_cast<int>(pixel));
}

// Pixels of kBytes bytes (4: R,G,B,A; 3: R,G,B), swapped to B,G,R,A. An RGB pixel's alpha
// lane is worked out like the others and then set opaque, which touches no other lane.
template <size_t kBytes>
inline __m128i LoadFiltered(const uint8_t* row, size_t x) {
  if constexpr (kBytes == 4) {
    return LoadSwappedPixel(row + 4 * x);
  } else {
    return LoadSwappedRgb(row + 3 * x);
  }
}

template <size_t kBytes>
inline __m128i Opaque(__m128i pixel) {
  if constexpr (kBytes == 4) {
    return pixel;
  } else {
    return _mm_or_si128(pixel, _mm_cvtsi32_si128(static_cast<int>(0xFF000000u)));
  }
}

inline void StorePixel(uint8_t* bytes, __m128i pixel) {
  const auto value = static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
  std::memcpy(bytes, &value, 4);
}

// Each routine undoes pixels begin .. end - 1 of a row, the pixel to the left of begin (and
// the one above it) taken from what is already unfiltered there.
void UnfilterNone(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end) {
  size_t x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), SwapRedBlue4(pixels));
  }
  for (; x < end; ++x) StorePixel(out + 4 * x, LoadSwappedPixel(filtered + 4 * x));
}

void UnfilterUp(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                size_t end) {
  size_t x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + 4 * x));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                     _mm_add_epi8(SwapRedBlue4(pixels), up));
  }
  for (; x < end; ++x) {
    StorePixel(out + 4 * x,
               _mm_add_epi8(LoadSwappedPixel(filtered + 4 * x), LoadPixel(above + 4 * x)));
  }
}

// RGB rows a pixel at a time: their pixels do not fall on the vectors' lanes.
void UnfilterRgbNone(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x)
    StorePixel(out + 4 * x, Opaque<3>(LoadFiltered<3>(filtered, x)));
}

void UnfilterRgbUp(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                   size_t end) {
  for (size_t x = begin; x < end; ++x) {
    StorePixel(out + 4 * x,
               Opaque<3>(_mm_add_epi8(LoadFiltered<3>(filtered, x), LoadPixel(above + 4 * x))));
  }
}

// The pixel to the left of begin as the picture holds it, zeros left of the row. An RGB
// pixel's alpha lane reads back opaque, whatever it was worked out to: no filter takes one
// lane from another.
inline __m128i LeftOf(const uint8_t* row, size_t begin) {
  return begin > 0 ? LoadPixel(row + 4 * (begin - 1)) : _mm_setzero_si128();
}

// The filters that refer to the pixel to the left go a pixel at a time, each pixel's four
// channels side by side.
template <size_t kBytes>
void UnfilterSub(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end) {
  __m128i left = LeftOf(out, begin);
  for (size_t x = begin; x < end; ++x) {
    left = Opaque<kBytes>(_mm_add_epi8(LoadFiltered<kBytes>(filtered, x), left));
    StorePixel(out + 4 * x, left);
  }
}

// An RGBA Sub row four pixels at a time: each pixel the sum of the filtered ones up to it,
// in two shifts and adds within the vector, plus the pixel left of the four, so that the
// chain from one vector to the next is two instructions: 1.4 ns rather than 3.8 for a
// pixel of four rows of 1920, and an all-Sub 1920 x 1200 photograph of ours decoded in
// 5.4 ms rather than 6.1 on one core, 3.3 rather than 3.6 on two.
void UnfilterRgbaSub(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end) {
  __m128i left = _mm_shuffle_epi32(LeftOf(out, begin), 0);  // in every lane
  size_t x = begin;
  for (; x + 4 <= end; x += 4) {
    __m128i pixels =
        SwapRedBlue4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + 4 * x)));
    pixels = _mm_add_epi8(pixels, _mm_slli_si128(pixels, 4));
    pixels = _mm_add_epi8(pixels, _mm_slli_si128(pixels, 8));
    pixels = _mm_add_epi8(pixels, left);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), pixels);
    left = _mm_shuffle_epi32(pixels, _MM_SHUFFLE(3, 3, 3, 3));
  }
  for (; x < end; ++x) {
    left = _mm_add_epi8(LoadSwappedPixel(filtered + 4 * x), left);
    StorePixel(out + 4 * x, left);
  }
}

template <size_t kBytes>
void UnfilterAverage(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                     size_t end) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i left = LeftOf(out, begin);
  for (size_t x = begin; x < end; ++x) {
    const __m128i up = LoadPixel(above + 4 * x);
    // The average rounded down: the rounded-up average, less one where the sum is odd.
    const __m128i average =
        _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
    left = Opaque<kBytes>(_mm_add_epi8(LoadFiltered<kBytes>(filtered, x), average));
    StorePixel(out + 4 * x, left);
  }
}

// Paeth's choice in 16-bit lanes (PaethPredictorLanes).
template <size_t kBytes>
void UnfilterPaeth(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                   size_t end) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowBytes = _mm_set1_epi16(0xFF);
  __m128i left = _mm_unpacklo_epi8(LeftOf(out, begin), zero);      // a
  __m128i upLeft = _mm_unpacklo_epi8(LeftOf(above, begin), zero);  // c
  for (size_t x = begin; x < end; ++x) {
    const __m128i up = _mm_unpacklo_epi8(LoadPixel(above + 4 * x), zero);  // b
    const __m128i difference = _mm_unpacklo_epi8(LoadFiltered<kBytes>(filtered, x), zero);
    const __m128i predicted = PaethPredictorLanes(left, up, upLeft);
    // An RGB pixel's alpha lane stays as worked out, apart from the others; only the
    // stored pixel is made opaque.
    left = _mm_and_si128(_mm_add_epi16(difference, predicted), lowBytes);
    StorePixel(out + 4 * x, Opaque<kBytes>(_mm_packus_epi16(left, zero)));
    upLeft = up;
  }
}

#endif

constexpr size_t kSwapped[4] = {2, 1, 0, 3};  // R,G,B,A in, B,G,R,A out

// Each case runs over whole pixels with the channel loop innermost, so that the compiler
// keeps the four channels side by side; only the left neighbour makes a row serial.
// kBytes 4: R,G,B,A pixels; 3: R,G,B, each written opaque.
template <size_t kBytes, typename TPredict>
void PortableUnfilter(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end,
                      TPredict predict) {
  uint8_t left[4] = {0, 0, 0, 0};
  if (begin > 0) std::memcpy(left, out + 4 * (begin - 1), 4);
  for (size_t x = begin; x < end; ++x) {
    const uint8_t* in = filtered + kBytes * x;
    uint8_t* pixel = out + 4 * x;
    for (size_t c = 0; c < kBytes; ++c) {
      pixel[c] = static_cast<uint8_t>(in[kSwapped[c]] + predict(x, c, left[c]));
      left[c] = pixel[c];
    }
    if constexpr (kBytes == 3) pixel[3] = 0xFF;
  }
}

template <size_t kBytes>
void PortableNone(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end) {
  PortableUnfilter<kBytes>(filtered, out, begin, end,
                           [](size_t, size_t, uint8_t) { return uint8_t{0}; });
}

template <size_t kBytes>
void PortableUp(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                size_t end) {
  PortableUnfilter<kBytes>(filtered, out, begin, end,
                           [above](size_t x, size_t c, uint8_t) { return above[4 * x + c]; });
}

template <size_t kBytes>
void PortableSub(const uint8_t* filtered, uint8_t* out, size_t begin, size_t end) {
  PortableUnfilter<kBytes>(filtered, out, begin, end,
                           [](size_t, size_t, uint8_t left) { return left; });
}

template <size_t kBytes>
void PortableAverage(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                     size_t end) {
  PortableUnfilter<kBytes>(filtered, out, begin, end, [above](size_t x, size_t c, uint8_t left) {
    return static_cast<uint8_t>((left + above[4 * x + c]) >> 1);
  });
}

template <size_t kBytes>
void PortablePaeth(const uint8_t* filtered, const uint8_t* above, uint8_t* out, size_t begin,
                   size_t end) {
  PortableUnfilter<kBytes>(filtered, out, begin, end, [above](size_t x, size_t c, uint8_t left) {
    const uint8_t upLeft = x > 0 ? above[4 * x - 4 + c] : 0;
    return PaethPredictor(left, above[4 * x + c], upLeft);
  });
}

template <size_t kBytes>
void PortableUnfilterPiece(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                           uint8_t* out, size_t begin, size_t end) {
  switch (filter) {
    case 1:
      return PortableSub<kBytes>(filtered, out, begin, end);
    case 2:
      return PortableUp<kBytes>(filtered, above, out, begin, end);
    case 3:
      return PortableAverage<kBytes>(filtered, above, out, begin, end);
    case 4:
      return PortablePaeth<kBytes>(filtered, above, out, begin, end);
    default:
      return PortableNone<kBytes>(filtered, out, begin, end);
  }
}

}  // namespace

void UnfilterRgbaPieceToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                             uint8_t* out, size_t begin, size_t end) {
#if defined(__SSE2__)
  switch (filter) {
    case 1:
      return UnfilterRgbaSub(filtered, out, begin, end);
    case 2:
      return UnfilterUp(filtered, above, out, begin, end);
    case 3:
      return UnfilterAverage<4>(filtered, above, out, begin, end);
    case 4:
      return UnfilterPaeth<4>(filtered, above, out, begin, end);
    default:
      return UnfilterNone(filtered, out, begin, end);
  }
#else
  UnfilterRgbaPieceToBgraPortable(filter, filtered, above, out, begin, end);
#endif
}

void UnfilterRgbaPieceToBgraPortable(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                     uint8_t* out, size_t begin, size_t end) {
  PortableUnfilterPiece<4>(filter, filtered, above, out, begin, end);
}

void UnfilterRgbPieceToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                            uint8_t* out, size_t begin, size_t end) {
#if defined(__SSE2__)
  switch (filter) {
    case 1:
      return UnfilterSub<3>(filtered, out, begin, end);
    case 2:
      return UnfilterRgbUp(filtered, above, out, begin, end);
    case 3:
      return UnfilterAverage<3>(filtered, above, out, begin, end);
    case 4:
      return UnfilterPaeth<3>(filtered, above, out, begin, end);
    default:
      return UnfilterRgbNone(filtered, out, begin, end);
  }
#else
  UnfilterRgbPieceToBgraPortable(filter, filtered, above, out, begin, end);
#endif
}

void UnfilterRgbPieceToBgraPortable(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                    uint8_t* out, size_t begin, size_t end) {
  PortableUnfilterPiece<3>(filter, filtered, above, out, begin, end);
}
