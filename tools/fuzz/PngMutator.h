#pragma once
// The PNG fuzzer's structure-aware mutations. Mutated bytes never reach past a PNG's
// checksums: a changed chunk fails its CRC, a changed pixel its zlib stream's Adler-32,
// and the decoder stops there. Here the file is taken apart into its chunks and the
// filtered rows its image data inflates to; a header field, the chunk order, a chunk's
// data or the rows are changed; and the file is put together again with every CRC and
// the Adler-32 made to match, so the decoder goes on to the pixels.

#include <cstddef>
#include <cstdint>

// libFuzzer's own byte mutation (LLVMFuzzerMutate), or a test's.
using TMutateBytes = size_t (*)(uint8_t* data, size_t size, size_t maxSize);

enum class TPngMutation {
  Header,       // a field of IHDR; the rows are often resized to fit it
  Rows,         // the filtered rows, deflated again
  Compression,  // the rows deflated again at another level, window and chunk split
  ChunkData,    // the data of a chunk other than IDAT
  ChunkOrder,   // a chunk moved, repeated or dropped
  NewChunk,     // a chunk added: PLTE, tRNS, an ancillary or an unknown one
  CutShort,     // the file ends part way, as a download cut off
  StreamEnd,    // only what follows the last row: a wrong Adler-32, the stream's last
                // bytes cut or flipped, bytes after it, its checksum alone in a chunk;
                // often first made a large picture whose stream fills every row
  Hollow,       // a picture of 2^27 pixels or more claimed, with the least image data a
                // decoder must accept (a thousandth of the pixel data), none of it whole
  Bytes,        // the whole file as bytes, checksums left as they fall
};

// Which mutation a seed picks; the rest of the seed drives its details.
TPngMutation ChoosePngMutation(unsigned seed);

// Mutates the size bytes at data in place (at most maxSize) and returns the new size.
// Bytes that are not a PNG get the byte mutation alone.
size_t MutatePng(uint8_t* data, size_t size, size_t maxSize, unsigned seed,
                 TMutateBytes mutateBytes);

// A file made of the first one's chunks up to a point and the second one's after a point,
// or the first one's with the second one's image data; 0 when either is not a PNG or the
// result does not fit maxSize.
size_t CrossOverPng(const uint8_t* first, size_t firstSize, const uint8_t* second,
                    size_t secondSize, uint8_t* out, size_t maxSize, unsigned seed);
