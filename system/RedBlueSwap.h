#pragma once
// Pixels of four bytes turned between the file formats' order (red, green, blue, alpha)
// and the bitmaps' (blue, green, red, alpha): the first and third bytes trade places.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr uint32_t SwapRedAndBlue(uint32_t pixel) {
  return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
}

// Two pixels to a 64-bit word, the last one of an odd row on its own.
inline void SwapRedAndBlueInRow(uint8_t* row, size_t width) {
  for (size_t i = 0; i + 2 <= width; i += 2) {
    uint64_t pair;
    std::memcpy(&pair, row + 4 * i, 8);
    constexpr uint64_t kKeep = 0xFF00FF00FF00FF00u;
    constexpr uint64_t kLow = 0x000000FF000000FFu;
    pair = (pair & kKeep) | ((pair >> 16) & kLow) | ((pair & kLow) << 16);
    std::memcpy(row + 4 * i, &pair, 8);
  }
  if (width % 2 != 0) std::swap(row[4 * width - 4], row[4 * width - 2]);
}

#if defined(__SSE2__)
// Four pixels in sixteen bytes, either way.
inline __m128i SwapRedBlue4(__m128i pixels) {
  const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0xFF);
  return _mm_or_si128(_mm_and_si128(pixels, greenAlpha),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixels, 16), low),
                                   _mm_slli_epi32(_mm_and_si128(pixels, low), 16)));
}
#endif
