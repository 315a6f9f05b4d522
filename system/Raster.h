#pragma once
// A picture's pixels as every layer holds them: rows of B,G,R,A bytes (straight alpha),
// row 0 on top, four bytes a pixel and no padding; or none. Zero pages that cost nothing
// until written, huge pages for a large picture (LargeBuffer.h), so a new picture costs no
// pass over its memory before it is filled. The holders check sizes against Limits.h and
// answer in their own errors.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "system/LargeBuffer.h"

class TRaster {
 public:
  bool HasImage() const { return FPixels != nullptr; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  size_t Stride() const { return static_cast<size_t>(FWidth) * 4; }
  size_t Bytes() const { return Stride() * static_cast<size_t>(FHeight); }
  uint8_t* Row(int y) { return FPixels.get() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const { return FPixels.get() + static_cast<size_t>(y) * Stride(); }

  // Zero pixels for width x height, a size within the limits. Throws std::bad_alloc, the
  // raster then holding no image.
  void AllocatePixels(int width, int height) {
    Discard();
    FPixels = AllocateLargeBytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    FWidth = width;
    FHeight = height;
  }
  // Takes over a block of at least width * height * 4 bytes, a size within the limits.
  void AdoptPixels(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept {
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
  }
  // The pixels, for the caller to keep; the raster then holds no image.
  TLargeBuffer<uint8_t> TakePixels() noexcept {
    FWidth = 0;
    FHeight = 0;
    return std::move(FPixels);
  }
  void Discard() noexcept {
    FPixels.reset();
    FWidth = 0;
    FHeight = 0;
  }

 private:
  TLargeBuffer<uint8_t> FPixels;
  int FWidth = 0;
  int FHeight = 0;
};
