#include "imaging/RasterImport.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "framework/Bitmap.h"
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

// A source pixel of zero stays transparent black, which a fresh picture already holds: a
// run of such pixels is left unwritten where the picture holds zero there, so the untouched
// pages of a fresh picture stay shared zero pages and a hollow file costs no picture
// memory. Runs of one cache line keep the copy of other rows as fast as a plain one.
constexpr int kRunPixels = 16;

void ImportRow(const uint8_t* source, uint8_t* destination, int width) {
  for (int x = 0; x < width; x += kRunPixels) {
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

}  // namespace

bool CopyToGPBitmap(TBitmap& source, GpBitmap* picture) {
  source.SetPixelFormat(TPixelFormat::pf32bit);
  const int width = source.Width();
  const int height = source.Height();
  TCanvasLock canvasLock(source.Canvas());

  const GpRect rect{0, 0, width, height};
  BitmapData locked;
  if (GdipBitmapLockBits(picture, &rect, ImageLockModeWrite, PixelFormat32bppARGB, &locked) !=
      GpStatus::Ok) {
    return false;
  }
  auto* top = static_cast<uint8_t*>(locked.Scan0);
  const uint8_t* sourceTop = source.ScanLine(0);  // the lock succeeded: there are rows
  const auto sourceStride = static_cast<size_t>(source.Stride());
  // Every pixel depends on its source pixel alone, so bands of rows are copied side by
  // side; that also spreads the first touches of the fresh picture's pages.
  ProgressUnits(height);
  RunInRanges(
      height, MinimumRowsPerThread(width),
      [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
          // A cancelled copy leaves the rest of the picture as it was; the caller drops it.
          if (ProgressCancelled()) return;
          ProgressAdvance(1);
          ImportRow(sourceTop + static_cast<size_t>(y) * sourceStride,
                    top + static_cast<intptr_t>(y) * locked.Stride, width);
        }
      },
      kMaxCopyThreads);
  GdipBitmapUnlockBits(picture, &locked);
  return true;
}
