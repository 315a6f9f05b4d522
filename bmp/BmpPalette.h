#pragma once
// The colour table of a BMP file.

#include <array>
#include <cstdint>

#include "bmp/BmpHeaders.h"
#include "system/ByteReader.h"

struct TBmpPalette {
  // As 32-bit pixels with fourth byte 0. Indices past the file's table are black.
  std::array<uint32_t, 256> Colours{};
  uint64_t TableEnd = 0;  // just past the table as the file lays it out
};

// Reads the table at header.TablesStart. Its length is the used-colours count when the
// header gives one (entries past 2^bitCount take room but are not used), else the full
// 2^bitCount for depths up to 8, else none. A full-length table that the pixel data
// offset cuts short (old writers omit unused entries) ends at that offset. Throws
// EBmpError (CutShort) when the file, fileSize bytes long, ends inside the table. The reader needs
// to hold only the entries that are used: at most 256 of them.
TBmpPalette ReadBmpPalette(TByteReader& reader, const TBmpHeader& header, uint64_t fileSize);
