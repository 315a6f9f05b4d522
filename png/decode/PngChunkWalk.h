#pragma once
// The chunks of a PNG file held in memory: how every reader here takes a chunk's length
// and type, and the whole walk with every length and CRC checked. The readers differ in
// what they forgive (a cut-short ancillary chunk, a chunk after the rows), never in how
// a chunk is read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "png/PngFormat.h"

struct TPngChunkHead {
  uint32_t Length = 0;
  uint32_t Type = 0;
  std::span<const uint8_t> TypeBytes;  // the four letters, where the CRC starts
};

// The length and type of the chunk at the reader's position, the reader moved past them;
// false when fewer than their 8 bytes remain. Neither is checked here.
bool TryReadPngChunkHead(TByteReader& reader, TPngChunkHead& head);

struct TPngChunkView {
  uint32_t Type = 0;
  std::span<const uint8_t> Data;
  std::span<const uint8_t> TypeAndData;  // what the CRC covers
  uint32_t Crc = 0;                      // as the file gives it
};

// The chunks from the one after the signature to IEND, in file order, without looking at
// their data. False, with chunks left in no particular state, when the file gives any
// doubt: no signature, a chunk cut short, a length above 2^31 - 1, a type that is not four
// ASCII letters, more than maxChunks chunks, or no IEND. Bytes after IEND are not looked
// at.
bool WalkPngChunks(std::span<const uint8_t> bytes, size_t maxChunks,
                   std::vector<TPngChunkView>& chunks);

// True when every chunk's CRC matches. Computed side by side on up to maxThreads threads
// (0: one per processor), a large chunk in pieces, so that it is worth doing only once the
// file is known to be worth it.
bool PngChunkCrcsMatch(const std::vector<TPngChunkView>& chunks, int maxThreads);
