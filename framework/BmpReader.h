#pragma once
// Reads a BMP file held in memory into a 32-bit raster.

#include <cstdint>
#include <span>

#include "framework/Bitmap.h"
#include "framework/BmpSource.h"
#include "framework/PixelBuffer.h"

// The largest picture read: 2^28 pixels (16384 x 16384, a 1 GiB raster), well past any
// desktop picture or camera image, while one raster still fits an ordinary machine.
inline constexpr int64_t kMaxBmpPixels = int64_t{1} << 28;
// The largest file read: the biggest raster the pixel limit allows at 32 bits per pixel,
// with room for headers, tables and a gap before the pixels.
inline constexpr int64_t kMaxBmpFileBytes = kMaxBmpPixels * 4 + (int64_t{64} << 20);

struct TBmpLimits {
  int64_t MaxPixels = kMaxBmpPixels;
};

struct TBmpRaster {
  int Width = 0;
  int Height = 0;
  TPixelFormat PixelFormat = TPixelFormat::pfDevice;  // the depth the file had
  TPixelBuffer Pixels;                                // Width * Height, row 0 on top
};

// An empty input gives a 0 x 0 raster. Throws EReadError when the file ends inside its
// headers, masks or colour table; EInvalidGraphic for a malformed file or one larger
// than the limit (checked before anything is allocated); EUnsupportedGraphic for an
// encoding that cannot be drawn here (Huffman, 24-bit runs, embedded JPEG or PNG, CMYK,
// 64 bits per pixel). Pixel data shorter than announced is no error: the pixels it does
// not supply are zero.
//
// The pixel data is taken from the offset the file header states when that offset lies
// past the headers and colour table and inside the file; otherwise from just past the
// colour table.
TBmpRaster ReadBmp(const TBmpSource& source, const TBmpLimits& limits = {});
TBmpRaster ReadBmp(std::span<const uint8_t> bytes, const TBmpLimits& limits = {});
