#pragma once
// The chunks of a PNG file held in memory, walked with every length and CRC checked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/ByteReader.h"

// A chunk type as a number, its first letter in the high byte.
constexpr uint32_t PngChunkType(const char (&name)[5]) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

// Bit 5 of the first letter: clear for a chunk a reader must understand.
constexpr bool IsCriticalPngChunk(uint32_t type) { return (type & 0x20000000u) == 0; }

struct TPngChunkView {
  uint32_t Type = 0;
  std::span<const uint8_t> Data;
  std::span<const uint8_t> TypeAndData;  // what the CRC covers
  uint32_t Crc = 0;                      // as the file gives it
};

// Reads a big-endian 32-bit value; false (and no move) when fewer than 4 bytes remain.
bool TryReadBigEndian32(TByteReader& reader, uint32_t& value);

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
