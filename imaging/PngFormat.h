#pragma once
// The fixed pieces of the PNG format that every reader and writer of it here shares: the
// signature, chunk types, big-endian 32-bit fields and the chunk CRC.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/ByteReader.h"

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A chunk's length is a 31-bit number; a larger one marks a damaged file.
inline constexpr uint32_t kMaxPngChunkLength = 0x7FFFFFFF;
inline constexpr size_t kPngChunkHeadBytes = 8;  // length, type
inline constexpr size_t kPngChunkCrcBytes = 4;

// A chunk type as a number, its first letter in the high byte; a name shorter than four
// letters is padded with spaces, which no valid type holds.
constexpr uint32_t PngChunkType(std::string_view letters) {
  uint32_t type = 0;
  for (size_t i = 0; i < 4; ++i) {
    type = type << 8 | static_cast<uint8_t>(i < letters.size() ? letters[i] : ' ');
  }
  return type;
}

// Bit 5 of the first letter: clear for a chunk a reader must understand.
constexpr bool IsCriticalPngChunk(uint32_t type) { return (type & 0x20000000u) == 0; }

// Reads a big-endian 32-bit value; false (and no move) when fewer than 4 bytes remain.
inline bool TryReadBigEndian32(TByteReader& reader, uint32_t& value) {
  std::span<const uint8_t> bytes;
  if (!reader.TryBytes(4, bytes)) return false;
  value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
          uint32_t{bytes[3]};
  return true;
}

inline void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

inline void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  const size_t at = out.size();
  out.resize(at + 4);
  PutBigEndian32(out.data() + at, value);
}

// The CRC-32 a chunk carries, over its type and data; crcSoFar continues one computed
// over the bytes before these.
uint32_t PngCrc(std::span<const uint8_t> bytes, uint32_t crcSoFar = 0);
