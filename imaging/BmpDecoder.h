#pragma once
// Decodes a BMP file held in memory into a picture, through the BMP reader (bmp/).

#include <cstdint>
#include <span>

#include "imaging/GdiPlus.h"

inline bool HasBmpSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// A file of 32 bits per pixel gives each pixel's fourth byte as its alpha, exactly as
// stored (straight, as the BMP encoder writes it); a file of any other depth is opaque.
// On failure the picture holds no image: UnknownImageFormat for a well-formed file in an
// encoding the reader does not draw, GenericError for a damaged one, ValueOverflow beyond
// the picture size limits, OutOfMemory.
GpStatus DecodeBmp(std::span<const uint8_t> bytes, GpImage& image) noexcept;
