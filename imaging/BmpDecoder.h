#pragma once
// Decodes a BMP file held in memory into a picture, through the BMP reader (bmp/).

#include <cstdint>
#include <span>

#include "imaging/GdiPlus.h"

inline bool HasBmpSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// A file with an alpha mask gives each pixel that alpha, exactly as stored (straight); any
// other file is opaque, also one of 32 bits per pixel without masks, whose fourth byte is
// unused (so the BMP encoder's own files, which have no masks, read back opaque).
// On failure the picture holds no image: UnknownImageFormat for a well-formed file in an
// encoding the reader does not draw, GenericError for a damaged one, ValueOverflow beyond
// the picture size limits, OutOfMemory.
GpStatus DecodeBmp(std::span<const uint8_t> bytes, GpImage& image) noexcept;
