#pragma once
// The pictures the PNG codec works on: rows of B,G,R,A bytes (straight alpha), row 0 on
// top, four bytes a pixel and no padding. The encoder reads a view of rows it does not
// own; the decoders fill a raster whose pixels the caller then takes over.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "png/PngError.h"
#include "system/LargeBuffer.h"
#include "system/Raster.h"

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

// The raster a decoder fills (system/Raster.h), sizes checked and errors given as the
// codec's.
class TPngRaster : public TRaster {
 public:
  TPngPixels View() const { return {HasImage() ? Row(0) : nullptr, Width(), Height()}; }

  // On failure the raster holds no image.
  TPngError Allocate(int width, int height) noexcept;
  // Takes over a block of at least width * height * 4 bytes as the pixels (a decoder
  // that filled a block of its own); on failure the raster holds no image.
  TPngError Adopt(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept;
};
