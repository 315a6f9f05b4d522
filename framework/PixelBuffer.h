#pragma once
// Raster memory: 32-bit pixels (bytes blue, green, red, fourth byte as a little-endian
// word), zero when allocated. A large raster's zero pages cost nothing until decoding
// writes them.

#include <cstddef>
#include <cstdint>

#include "system/LargeBuffer.h"

using TPixelBuffer = TLargeBuffer<uint32_t>;

inline TPixelBuffer MakePixelBuffer(size_t pixelCount) { return AllocateLargeWords(pixelCount); }
