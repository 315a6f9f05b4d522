#pragma once
// Raster memory: 32-bit pixels (bytes blue, green, red, fourth byte as a little-endian
// word), not zeroed on allocation. Decoders write every pixel themselves, and zeroing a
// large raster first would cost about as much as decoding it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/LargeBuffer.h"

using TPixelBuffer = std::unique_ptr<uint32_t[], TLargeBufferDeleter>;

inline TPixelBuffer MakePixelBuffer(size_t pixelCount) { return AllocateLargeWords(pixelCount); }
