#pragma once
// Reads a BMP file, held in memory or read by position from an open file, into a 32-bit
// raster.

#include <cstdint>
#include <span>

#include "bmp/BmpError.h"
#include "bmp/BmpHeaders.h"
#include "bmp/BmpSource.h"
#include "system/LargeBuffer.h"
#include "system/Limits.h"

// Only a file whose picture can be made is read: the same limits as the picture's.
struct TBmpLimits {
  int64_t MaxPixels = kMaxPicturePixels;
  int64_t MaxSide = kMaxPictureSide;
};

// What the fourth byte of a decoded pixel holds. AsStored: a 32-bit file without masks
// keeps it as stored, every other form has 0 (or an alpha mask's field). Opaque: a file
// with an alpha mask keeps its alpha, every pixel of any other form that the data sets
// gets 255 (the fourth byte of a 32-bit file without masks is unused); a pixel the data
// does not set (cut short, or skipped by a run-length file) stays zero, transparent.
enum class TBmpFourthByte { AsStored, Opaque };

// 32-bit pixels: bytes blue, green, red, fourth byte, read as a little-endian word.
struct TBmpRaster {
  int Width = 0;
  int Height = 0;
  TBmpHeader Header;              // the file's headers: its depth, encoding and masks
  TLargeBuffer<uint32_t> Pixels;  // Width * Height, row 0 on top
};

// An empty input gives a 0 x 0 raster. CutShort when the file ends inside its headers,
// masks or colour table (or a file shrinks while it is read); Malformed for a malformed
// file; OverLimit for one larger than the limits; Unsupported for an encoding that
// cannot be drawn here (Huffman, 24-bit runs, embedded JPEG or PNG, CMYK, 64 bits per
// pixel). Pixel data shorter than announced is no error: the pixels it does not supply
// are zero. On an error the raster is left empty.
//
// The pixel data is taken from the offset the file header states when that offset lies
// past the headers and colour table and inside the file; otherwise from just past the
// colour table.
TBmpError ReadBmp(const TBmpSource& source, TBmpRaster& raster, const TBmpLimits& limits = {},
                  TBmpFourthByte fourthByte = TBmpFourthByte::AsStored) noexcept;
TBmpError ReadBmp(std::span<const uint8_t> bytes, TBmpRaster& raster, const TBmpLimits& limits = {},
                  TBmpFourthByte fourthByte = TBmpFourthByte::AsStored) noexcept;
