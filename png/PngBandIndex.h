#pragma once
// The band index that picnote writes into its PNG files: a private chunk, unsafe to copy
// (so that an editor that changes the pixels drops it), that tells where each band of
// rows starts in the zlib stream, so that the bands can be inflated side by side.
//
// Chunk "piNX", after the last IDAT and before IEND; every integer big-endian, 32 bits:
// the band count N (at least 1), then for each band the offset of its first deflate byte
// within the concatenated IDAT data and its first row, then the length of that data (the
// whole zlib stream, header and Adler-32 included). Band 0 starts at offset 2 (right after
// the zlib header) with row 0; every later band starts on a byte-aligned block boundary,
// its deflate data referring to nothing before it, and its first row is filtered with None
// or Sub. Band k holds the rows from its first row to the next band's, the last band ends
// at the picture's height. Written only for 8-bit RGBA files without interlacing.

#include <cstdint>
#include <span>
#include <vector>

#include "png/PngChunkWalk.h"

inline constexpr uint32_t kPngBandIndexType = PngChunkType("piNX");

struct TPngBand {
  uint64_t ZlibOffset = 0;
  uint32_t FirstRow = 0;
  uint32_t EndRow = 0;     // the next band's first row, or the height
  uint64_t EndOffset = 0;  // the next band's offset, or where the Adler-32 starts
};

// Reads the index chunk's data and checks it against the picture's height and the length
// of the zlib stream the file holds: the length field matches, N >= 1, offsets start at 2
// and rise strictly to below the Adler-32, rows start at 0 and rise strictly to below the
// height. False when anything disagrees; bands is then in no particular state.
bool ParsePngBandIndex(std::span<const uint8_t> data, uint32_t height, uint64_t streamLength,
                       std::vector<TPngBand>& bands);
