#pragma once
// The pictures the PNG codec works on: rows of B,G,R,A bytes (straight alpha), row 0 on
// top, four bytes a pixel and no padding. The encoder reads a view of rows it does not
// own; the decoders fill a raster whose pixels the caller then takes over.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "png/PngError.h"
#include "system/LargeBuffer.h"

class TPngPixels {
 public:
  TPngPixels(const uint8_t* top, int width, int height)
      : FTop(top), FWidth(width), FHeight(height) {}
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  size_t Stride() const { return static_cast<size_t>(FWidth) * 4; }
  const uint8_t* Row(int y) const { return FTop + static_cast<size_t>(y) * Stride(); }

 private:
  const uint8_t* FTop;
  int FWidth;
  int FHeight;
};

// None when a picture of width x height pixels may be made: both at least 1 (Malformed
// otherwise) and within kMaxPictureSide and kMaxPicturePixels (OverLimit otherwise).
TPngError CheckPngPictureSize(int64_t width, int64_t height) noexcept;

class TPngRaster {
 public:
  bool HasImage() const { return FPixels != nullptr; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  size_t Stride() const { return static_cast<size_t>(FWidth) * 4; }
  size_t Bytes() const { return Stride() * static_cast<size_t>(FHeight); }
  uint8_t* Row(int y) { return FPixels.get() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const { return FPixels.get() + static_cast<size_t>(y) * Stride(); }
  TPngPixels View() const { return {FPixels.get(), FWidth, FHeight}; }

  // Zero pages that cost nothing until written, huge pages for a large picture (see
  // LargeBuffer.h). On failure the raster holds no image.
  TPngError Allocate(int width, int height) noexcept;
  // Takes over a block of at least width * height * 4 bytes as the pixels (a decoder
  // that filled a block of its own); on failure the raster holds no image.
  TPngError Adopt(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept;
  void Discard() noexcept {
    FPixels.reset();
    FWidth = 0;
    FHeight = 0;
  }
  // The pixels, for the caller to keep; the raster then holds no image.
  TLargeBuffer<uint8_t> TakePixels() noexcept {
    FWidth = 0;
    FHeight = 0;
    return std::move(FPixels);
  }

 private:
  TLargeBuffer<uint8_t> FPixels;
  int FWidth = 0;
  int FHeight = 0;
};
