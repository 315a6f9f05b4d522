#pragma once
// The fixed pieces of the PNG format that every reader and writer of it here shares: the
// signature, chunk types, big-endian 32-bit fields and the chunk CRC. The IDAT chunks
// hold one zlib stream of the filtered rows, whose pieces are deflate's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "deflate/DeflateFormat.h"
#include "system/ByteReader.h"

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline bool HasPngSignature(std::span<const uint8_t> bytes) noexcept {
  return bytes.size() >= sizeof kPngSignature &&
         std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// A row's filter type comes first in its bytes: 0 None to 4 Paeth; any other marks a
// damaged file.
inline constexpr uint8_t kPngLastFilterType = 4;

// A chunk's length is a 31-bit number; a larger one marks a damaged file.
inline constexpr uint32_t kMaxPngChunkLength = 0x7FFFFFFF;
inline constexpr size_t kPngChunkHeadBytes = 8;  // length, type
inline constexpr size_t kPngChunkCrcBytes = 4;
// IHDR's data: width, height, bit depth, colour type, compression, filter, interlace.
inline constexpr uint32_t kPngIhdrBytes = 13;

// libpng refuses a chunk other than IDAT above its default allocation limit, and an IDAT
// somewhat above the size of the raw rows: a fast path leaves a file beyond these to it.
inline constexpr uint64_t kLibpngMaxChunkBytes = 8000000;

// A chunk type as a number, its first letter in the high byte; a name shorter than four
// letters is padded with spaces, which no valid type holds.
constexpr uint32_t PngChunkType(std::string_view letters) {
  uint32_t type = 0;
  for (size_t i = 0; i < 4; ++i) {
    type = type << 8 | static_cast<uint8_t>(i < letters.size() ? letters[i] : ' ');
  }
  return type;
}

// A chunk type is four ASCII letters; anything else marks a damaged file.
constexpr bool IsValidPngChunkType(uint32_t type) {
  for (int shift = 0; shift < 32; shift += 8) {
    const auto letter = static_cast<uint8_t>(type >> shift);
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  }
  return true;
}

// Bit 5 of the first letter: clear for a chunk a reader must understand.
constexpr bool IsCriticalPngChunk(uint32_t type) { return (type & 0x20000000u) == 0; }

// IHDR's colour types.
inline constexpr uint8_t kPngColorGray = 0;
inline constexpr uint8_t kPngColorRgb = 2;
inline constexpr uint8_t kPngColorPalette = 3;
inline constexpr uint8_t kPngColorGrayAlpha = 4;
inline constexpr uint8_t kPngColorRgba = 6;

// IHDR's fields, the defaults those of the files picnote writes: 8-bit RGBA, deflate,
// the five basic filters, not interlaced.
struct TPngHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 8;
  uint8_t ColorType = kPngColorRgba;
  uint8_t Compression = 0;
  uint8_t Filter = 0;
  uint8_t Interlace = 0;
};
// The fields of IHDR's data, which holds at least kPngIhdrBytes; and the data of fields.
TPngHeader PngHeaderFrom(std::span<const uint8_t> data);
void PutPngHeader(uint8_t* data, const TPngHeader& header);

// Samples per pixel for a valid colour type and bit depth, 0 for an invalid pair.
constexpr int PngSamplesPerPixel(uint8_t colorType, uint8_t bitDepth) {
  const bool byteDepth = bitDepth == 8 || bitDepth == 16;
  const bool smallDepth = bitDepth == 1 || bitDepth == 2 || bitDepth == 4;
  switch (colorType) {
    case 0:
      return smallDepth || byteDepth ? 1 : 0;
    case 3:
      return smallDepth || bitDepth == 8 ? 1 : 0;
    case 2:
      return byteDepth ? 3 : 0;
    case 4:
      return byteDepth ? 2 : 0;
    case 6:
      return byteDepth ? 4 : 0;
    default:
      return 0;
  }
}

// Where the pixels of a pass lie in the picture: first column and row, and the steps.
struct TPngPass {
  uint32_t X0;
  uint32_t Y0;
  uint32_t Dx;
  uint32_t Dy;
};
inline constexpr TPngPass kPngWholePicture[1] = {{0, 0, 1, 1}};
inline constexpr TPngPass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

constexpr std::span<const TPngPass> PngPasses(bool interlaced) {
  return interlaced ? std::span<const TPngPass>(kAdam7)
                    : std::span<const TPngPass>(kPngWholePicture);
}

// Columns (rows) of a pass in a picture of size columns (rows); worked out in 64 bits so
// that a header's size of up to 2^32 - 1 does not wrap.
constexpr uint32_t PngPassExtent(uint32_t size, uint32_t first, uint32_t step) {
  return size > first ? static_cast<uint32_t>((uint64_t{size} - first + step - 1) / step) : 0;
}

// Fills in the length, type and CRC around dataLength bytes at chunk + 8; returns the CRC.
uint32_t FramePngChunk(uint8_t* chunk, const char* type, size_t dataLength);

// The CRC-32 a chunk carries, over its type and data; crcSoFar continues one computed
// over the bytes before these.
uint32_t PngCrc(std::span<const uint8_t> bytes, uint32_t crcSoFar = 0);

// The Adler-32 that ends a zlib stream, over the filtered rows; adlerSoFar continues one
// computed over the bytes before these (1 for none).
uint32_t PngAdler32(std::span<const uint8_t> bytes, uint32_t adlerSoFar = 1);
