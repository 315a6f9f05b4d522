#pragma once
// Run-length encoded BMP pixel data, 8 and 4 bits per pixel.

#include <cstdint>
#include <span>

#include "bmp/BmpHeaders.h"
#include "bmp/BmpPalette.h"

// Decodes into pixels, which the caller has zeroed: pixels no run sets stay zero. The
// data is bottom-up; row 0 of pixels is the top. Decoding stops at the end-of-bitmap
// code or where the data ends. A run or move that would reach outside the image throws
// EBmpError (Malformed).
void DecodeBmpRle(const TBmpHeader& header, const TBmpPalette& palette,
                  std::span<const uint8_t> data, uint32_t* pixels);
