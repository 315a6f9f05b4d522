#pragma once
// The fast way to read the PNG files picnote writes: their bands of rows, found through
// the band index chunk, inflated and unfiltered side by side.

#include <cstdint>
#include <span>

#include "png/PngPixels.h"
#include "system/SpeedPolicy.h"

// True with the picture filled when the file is an 8-bit RGBA PNG without interlacing
// that carries a band index and passed every check: each chunk's CRC, the chunk order
// (IHDR, one run of IDAT, then ancillary chunks only, the index among them, then IEND),
// the index against the header and the stream, each band inflating to exactly its rows
// and ending exactly where the next starts, every filter type, and the Adler-32 of the
// whole stream. False otherwise, with the picture holding no image: the caller then
// decodes the file the ordinary way, which gives every other file, and every damaged one,
// the answer it has always had. Work stops at the first failure, and the rows are written
// only as their band decodes, so a file that fails late costs no more than its bands did.
// maxThreads 0: one thread per processor.
bool DecodeBandedPng(std::span<const uint8_t> bytes, TPngRaster& image,
                     int maxThreads = kMaxPngBandDecodeThreads) noexcept;
