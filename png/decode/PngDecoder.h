#pragma once
// Decodes a PNG file held in memory into a picture, through libpng.

#include <cstdint>
#include <span>

#include "png/PngPixels.h"

// Any valid PNG: every colour type and bit depth, palettes, the transparency chunk and
// interlacing; 16-bit samples are rounded to 8 bits, gray becomes R = G = B, and alpha
// is 255 where the file has none. Colour chunks (gamma, profiles) are not applied. On
// failure the picture holds no image: Malformed for a damaged or truncated file,
// Unsupported for one without the signature, OverLimit beyond the size limits,
// OutOfMemory. The files picnote writes take a
// faster way (PngBandDecoder.h), and 8-bit RGB and RGBA files of other programs another
// (PngWholeStreamDecoder.h), both giving the same pictures; any file those ways have a
// doubt about goes to libpng whole.
TPngError DecodePng(std::span<const uint8_t> bytes, TPngRaster& image) noexcept;

// The same decode through libpng alone, whatever the file.
TPngError DecodePngWithLibpng(std::span<const uint8_t> bytes, TPngRaster& image) noexcept;
