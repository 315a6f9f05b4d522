#pragma once
// The headers at the start of a BMP file: the 14-byte file header, then one of the info
// header forms (12-byte core, 16- and 64-byte second OS/2 form, 40-byte with optional
// masks after it, 52/56 with masks inside, 108 and 124), read and checked.

#include <cstdint>

#include "system/ByteReader.h"

enum class TBmpEncoding { Rgb, BitFields, Rle8, Rle4 };

struct TBmpMasks {
  uint32_t Red = 0;
  uint32_t Green = 0;
  uint32_t Blue = 0;
  uint32_t Alpha = 0;
};

struct TBmpHeader {
  uint32_t OffBits = 0;   // where the file header says the pixel data starts
  uint32_t InfoSize = 0;  // one of the accepted forms
  int32_t Width = 0;
  int32_t Height = 0;  // number of rows, never negative
  bool TopDown = false;
  int BitCount = 0;
  TBmpEncoding Encoding = TBmpEncoding::Rgb;
  TBmpMasks Masks;           // the masks in force for BitFields
  uint32_t ColoursUsed = 0;  // 0: the header gives no count
  int PaletteEntrySize = 4;  // 3 for the core header
  uint64_t TablesStart = 0;  // just past the info header and any masks that follow it
};

// Reads from the start of the file. Throws EShortRead when the file ends inside the
// headers or masks, EBmpError: Malformed when they are malformed, Unsupported for a
// well-formed file in an encoding that cannot be drawn here.
TBmpHeader ReadBmpHeader(TByteReader& reader);
