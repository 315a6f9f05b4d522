#pragma once
// The band index that picnote writes into its PNG files, read and written here: a
// private chunk "piNX", after the last IDAT, that tells where each band of rows starts in
// the zlib stream, so that the bands can be inflated side by side. Its layout and rules
// are described once, in docs/png.md.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "png/PngFormat.h"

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

// The index chunk as a save fills it in, band by band in any order, for a picture of
// bandCount bands.
class TPngBandIndexWriter {
 public:
  // Throws std::bad_alloc.
  explicit TPngBandIndexWriter(int bandCount);
  void SetBand(int band, uint64_t zlibOffset, uint32_t firstRow);
  // The whole chunk, length and CRC included, for a zlib stream of streamLength bytes;
  // empty when an offset does not fit the index's 32 bits (the file then has none).
  std::span<const uint8_t> Finish(uint64_t streamLength);

 private:
  std::vector<uint8_t> FChunk;
  bool FFits = true;
};
