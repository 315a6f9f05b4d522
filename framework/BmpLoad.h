#pragma once
// The BMP reader (bmp/) for the class library: its errors become the library's exceptions
// here and nowhere else, and the file's depth becomes the bitmap's pixel format.

#include <cstdint>
#include <span>

#include "bmp/BmpReader.h"
#include "bmp/BmpSource.h"
#include "framework/PixelBuffer.h"
#include "framework/PixelFormat.h"

struct TBmpBitmap {
  int Width = 0;
  int Height = 0;
  TPixelFormat PixelFormat = TPixelFormat::pfDevice;  // the depth the file had
  TPixelBuffer Pixels;                                // Width * Height, row 0 on top
};

// As ReadBmp (bmp/BmpReader.h), throwing EReadError when the file ends inside its
// headers, masks or colour table, EInvalidGraphic for a malformed file, EGraphicTooLarge
// (an EInvalidGraphic) for one larger than the limits, EUnsupportedGraphic for an encoding
// that cannot be drawn here, std::bad_alloc when memory runs out.
TBmpBitmap LoadBmp(const TBmpSource& source, const TBmpLimits& limits = {},
                   TBmpFourthByte fourthByte = TBmpFourthByte::AsStored);
TBmpBitmap LoadBmp(std::span<const uint8_t> bytes, const TBmpLimits& limits = {},
                   TBmpFourthByte fourthByte = TBmpFourthByte::AsStored);
