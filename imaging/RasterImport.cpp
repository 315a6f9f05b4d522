#include "imaging/RasterImport.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "framework/Bitmap.h"
#include "imaging/Image.h"
#include "system/ParallelRanges.h"
#include "system/Progress.h"
#include "system/SpeedPolicy.h"

static_assert(std::endian::native == std::endian::little,
              "pixels are handled as little-endian words: blue in the low byte");

namespace {

// Holds the source's canvas lock for the whole copy, released on every way out.
class TCanvasLock {
 public:
  explicit TCanvasLock(TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
  ~TCanvasLock() { FCanvas.Unlock(); }
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas& FCanvas;
};

// A fourth byte of 0 means the pixel has no alpha: it is opaque unless pure black, which
// is the colour that turns transparent.
inline uint32_t ImportPixel(uint32_t pixel) {
  // Fourth byte 0 and some colour: exactly the words 1 .. 0x00FFFFFF.
  const bool opaqueColour = pixel - 1u < 0x00FFFFFFu;
  return pixel | (opaqueColour ? 0xFF000000u : 0u);
}

// A source pixel of zero stays transparent black, which a fresh picture already holds: a
// run of such pixels is left unwritten where the picture holds zero there, so the untouched
// pages of a fresh picture stay shared zero pages and a hollow file costs no picture
// memory. Runs of one cache line keep the copy of other rows as fast as a plain one.
constexpr int kRunPixels = 16;

#if defined(__SSE2__)
// ImportPixel on four pixels.
inline __m128i ImportPixels4(__m128i pixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i noAlpha = _mm_cmpeq_epi32(_mm_and_si128(pixels, alpha), zero);
  const __m128i black = _mm_cmpeq_epi32(pixels, zero);
  return _mm_or_si128(pixels, _mm_andnot_si128(black, _mm_and_si128(noAlpha, alpha)));
}

// Whether the run of kRunPixels at words is all zero.
inline bool ZeroRun(const uint8_t* words) {
  const auto* in = reinterpret_cast<const __m128i*>(words);
  const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(in), _mm_loadu_si128(in + 1)),
                                   _mm_or_si128(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
}
#endif

void ImportPixels(const uint8_t* source, uint8_t* destination, int count) {
  for (int x = 0; x < count; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, source + 4 * x, 4);
    pixel = ImportPixel(pixel);
    std::memcpy(destination + 4 * x, &pixel, 4);
  }
}

// Ors count words together: zero only when every one is.
uint32_t AnyBits(const uint8_t* words, int count) {
  uint32_t any = 0;
  for (int x = 0; x < count; ++x) {
    uint32_t word;
    std::memcpy(&word, words + 4 * x, 4);
    any |= word;
  }
  return any;
}

#if defined(__SSE2__)
// ImportPixel on eight pixels.
__attribute__((target("avx2"))) inline __m256i ImportPixels8(__m256i pixels) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i noAlpha = _mm256_cmpeq_epi32(_mm256_and_si256(pixels, alpha), zero);
  const __m256i black = _mm256_cmpeq_epi32(pixels, zero);
  return _mm256_or_si256(pixels, _mm256_andnot_si256(black, _mm256_and_si256(noAlpha, alpha)));
}

// The runs of ImportRow eight pixels at a time, up to the last whole run; returns where it
// stopped. Four at a time the import was held up by its instructions, not by memory: a
// 1024 x 768 picture's new image took 0.29 ms on two cores, now 0.26, and 0.32, now 0.25,
// from a run-length file. AVX2 is not in the baseline the program is built for: the
// processor is asked.
__attribute__((target("avx2"))) int ImportRunsAvx2(const uint8_t* source, uint8_t* destination,
                                                   int width) {
  int x = 0;
  for (; x + kRunPixels <= width; x += kRunPixels) {
    const auto* in = reinterpret_cast<const __m256i*>(source + 4 * static_cast<size_t>(x));
    auto* out = reinterpret_cast<__m256i*>(destination + 4 * static_cast<size_t>(x));
    const __m256i first = _mm256_loadu_si256(in);
    const __m256i second = _mm256_loadu_si256(in + 1);
    if (_mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second)) != 0) {
      const __m256i held = _mm256_or_si256(_mm256_loadu_si256(out), _mm256_loadu_si256(out + 1));
      if (_mm256_testz_si256(held, held) != 0) continue;
    }
    _mm256_storeu_si256(out, ImportPixels8(first));
    _mm256_storeu_si256(out + 1, ImportPixels8(second));
  }
  return x;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // the processor's features may not be known yet at static start-up
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// source and destination may be the same row: the import is then done in place.
void ImportRow(const uint8_t* source, uint8_t* destination, int width) {
  int x = 0;
#if defined(__SSE2__)
  if (kHasAvx2) x = ImportRunsAvx2(source, destination, width);
  // Four pixels at a time: a 4096 x 4096 raster imported in place in 2.6 ms rather than
  // 17 on one core.
  for (; x + kRunPixels <= width; x += kRunPixels) {
    const uint8_t* in = source + 4 * static_cast<size_t>(x);
    uint8_t* out = destination + 4 * static_cast<size_t>(x);
    if (ZeroRun(in) && ZeroRun(out)) continue;
    for (int i = 0; i < kRunPixels; i += 4) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), ImportPixels4(pixels));
    }
  }
#endif
  for (; x < width; x += kRunPixels) {
    const int count = std::min(kRunPixels, width - x);
    const uint8_t* in = source + 4 * static_cast<size_t>(x);
    uint8_t* out = destination + 4 * static_cast<size_t>(x);
    if (AnyBits(in, count) == 0 && AnyBits(out, count) == 0) continue;
    ImportPixels(in, out, count);
  }
}

int MinimumRowsPerThread(int width) {
  return static_cast<int>(
      std::max<size_t>(1, kMinimumCopyBandBytes / (static_cast<size_t>(std::max(width, 1)) * 4)));
}

// Every pixel depends on its source pixel alone, so bands of rows are imported side by
// side; that also spreads the first touches of a fresh picture's pages. A cancelled
// import leaves the rest of the rows as they were; the caller drops the picture.
template <typename TImportRowAt>
void ImportRowsInBands(int width, int height, const TImportRowAt& importRowAt) {
  ProgressUnits(height);
  RunInRanges(
      height, MinimumRowsPerThread(width),
      [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
          if (ProgressCancelled()) return;
          ProgressAdvance(1);
          importRowAt(y);
        }
      },
      kMaxCopyThreads);
}

bool LockWholeForWriting(GpBitmap* picture, int width, int height, BitmapData& locked) {
  const GpRect rect{0, 0, width, height};
  return GdipBitmapLockBits(picture, &rect, ImageLockModeWrite, PixelFormat32bppARGB, &locked) ==
         GpStatus::Ok;
}

}  // namespace

bool CopyToGPBitmap(TBitmap& source, GpBitmap* picture) {
  source.SetPixelFormat(TPixelFormat::pf32bit);
  const int width = source.Width();
  const int height = source.Height();
  TCanvasLock canvasLock(source.Canvas());

  BitmapData locked;
  if (!LockWholeForWriting(picture, width, height, locked)) return false;
  auto* top = static_cast<uint8_t*>(locked.Scan0);
  const uint8_t* sourceTop = source.ScanLine(0);  // the lock succeeded: there are rows
  const auto sourceStride = static_cast<size_t>(source.Stride());
  ImportRowsInBands(width, height, [&](int y) {
    ImportRow(sourceTop + static_cast<size_t>(y) * sourceStride,
              top + static_cast<intptr_t>(y) * locked.Stride, width);
  });
  GdipBitmapUnlockBits(picture, &locked);
  return true;
}

bool CopyToGPBitmap(TBitmap&& source, GpBitmap* picture) {
  if (picture == nullptr || !picture->HasImage() || picture->Width() != source.Width() ||
      picture->Height() != source.Height()) {
    return CopyToGPBitmap(source, picture);
  }
  source.SetPixelFormat(TPixelFormat::pf32bit);
  const int width = source.Width();
  const int height = source.Height();
  {
    TCanvasLock canvasLock(source.Canvas());
    // Only a picture that could be locked for the copy takes the pixels.
    BitmapData locked;
    if (!LockWholeForWriting(picture, width, height, locked)) return false;
    GdipBitmapUnlockBits(picture, &locked);
    uint8_t* top = source.ScanLine(0);
    const auto stride = static_cast<size_t>(source.Stride());
    ImportRowsInBands(width, height, [&](int y) {
      uint8_t* row = top + static_cast<size_t>(y) * stride;
      ImportRow(row, row, width);
    });
  }
  // The picture is of this size, so it takes the pixels without fail.
  picture->Adopt(width, height, source.TakePixels());
  return true;
}
