#pragma once
// The picture object: its size and rows of B,G,R,A pixels (straight alpha, row 0 on top),
// or no image at all.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/GdiPlus.h"
#include "system/LargeBuffer.h"
#include "system/Raster.h"

// Ok when a picture of width x height pixels may be made: both at least 1 and within
// kMaxPictureSide and kMaxPicturePixels.
GpStatus CheckPictureSize(int64_t width, int64_t height) noexcept;

class GpImage {
 public:
  bool HasImage() const { return FRaster.HasImage(); }
  int Width() const { return FRaster.Width(); }
  int Height() const { return FRaster.Height(); }
  size_t Stride() const { return FRaster.Stride(); }
  size_t Bytes() const { return FRaster.Bytes(); }
  uint8_t* Row(int y) { return FRaster.Row(y); }
  const uint8_t* Row(int y) const { return FRaster.Row(y); }

  // Gives the picture an image of the size, all zero. On failure the picture holds no
  // image.
  GpStatus Allocate(int width, int height) noexcept;
  // Takes pixels (width * height pixels, rows of B,G,R,A) as the picture's image, without
  // a copy. On failure (a size out of range) the picture holds no image.
  GpStatus Adopt(int width, int height, TLargeBuffer<uint32_t> pixels) noexcept;
  GpStatus Adopt(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept;
  void Discard() noexcept;

  // The address a pixel lock handed out, null while the picture is not locked.
  bool Locked() const { return FLockedScan0 != nullptr; }
  const void* LockedScan0() const { return FLockedScan0; }
  void SetLockedScan0(const void* scan0) { FLockedScan0 = scan0; }

 private:
  TRaster FRaster;
  const void* FLockedScan0 = nullptr;
};

// A new picture object that holds no image; null only when even that allocation fails.
GpBitmapPtr NewEmptyPicture() noexcept;
