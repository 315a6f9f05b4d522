#include "bmp/BmpHeaders.h"

#include <cstdint>

#include "bmp/BmpError.h"
#include "bmp/BmpMasks.h"

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kOs2ShortHeaderSize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;  // adds red, green and blue masks
constexpr uint32_t kV3HeaderSize = 56;  // adds the alpha mask
constexpr uint32_t kOs2HeaderSize = 64;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;

// Compression codes. The OS/2 forms give 3 and 4 other meanings: Huffman 1D and RLE24.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitFields = 6;
constexpr uint32_t kBiCmyk = 11;
constexpr uint32_t kBiCmykRle8 = 12;
constexpr uint32_t kBiCmykRle4 = 13;

[[noreturn]] void Invalid() { throw EBmpError(TBmpError::Malformed); }
[[noreturn]] void Unsupported() { throw EBmpError(TBmpError::Unsupported); }

bool IsKnownInfoSize(uint32_t size) {
  switch (size) {
    case kCoreHeaderSize:
    case kOs2ShortHeaderSize:
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kOs2HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
      return true;
    default:
      return false;
  }
}

bool IsOs2Form(uint32_t size) { return size == kOs2ShortHeaderSize || size == kOs2HeaderSize; }

bool IsUncompressedBitCount(int bitCount) {
  switch (bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

void CheckUncompressedBitCount(int bitCount) {
  // 64 bits per pixel is a real form (16-bit fixed-point channels) that cannot be shown.
  if (bitCount == 64) Unsupported();
  if (!IsUncompressedBitCount(bitCount)) Invalid();
}

TBmpEncoding EncodingOf(uint32_t compression, uint32_t infoSize, int bitCount) {
  const bool os2 = IsOs2Form(infoSize);
  switch (compression) {
    case kBiRgb:
      CheckUncompressedBitCount(bitCount);
      return TBmpEncoding::Rgb;
    case kBiRle8:
      if (bitCount != 8) Invalid();
      return TBmpEncoding::Rle8;
    case kBiRle4:
      if (bitCount != 4) Invalid();
      return TBmpEncoding::Rle4;
    case kBiBitFields:
      if (os2) Unsupported();
      if (bitCount != 16 && bitCount != 32) Invalid();
      return TBmpEncoding::BitFields;
    case kBiJpeg:
      Unsupported();
    case kBiPng:
    case kBiCmyk:
    case kBiCmykRle8:
    case kBiCmykRle4:
      if (os2) Invalid();
      Unsupported();
    case kBiAlphaBitFields:
      if (os2) Invalid();
      if (bitCount != 16 && bitCount != 32) Invalid();
      return TBmpEncoding::BitFields;
    default:
      Invalid();
  }
}

}  // namespace

TBmpHeader ReadBmpHeader(TByteReader& reader) {
  TBmpHeader header;
  // The whole file header is read before the signature is looked at, so a file shorter
  // than it is a read error whatever its first bytes.
  const uint8_t signature0 = reader.U8();
  const uint8_t signature1 = reader.U8();
  reader.Skip(4 + 2 + 2);  // file size and two reserved words: no reader relies on them
  header.OffBits = reader.U32();
  if (signature0 != 'B' || signature1 != 'M') Invalid();

  header.InfoSize = reader.U32();
  if (!IsKnownInfoSize(header.InfoSize)) Invalid();
  TByteReader info(reader.Bytes(header.InfoSize - 4));

  uint16_t planes = 0;
  uint32_t compression = kBiRgb;
  if (header.InfoSize == kCoreHeaderSize) {
    header.Width = info.U16();
    header.Height = info.U16();
    planes = info.U16();
    header.BitCount = info.U16();
    header.PaletteEntrySize = 3;
  } else {
    header.Width = info.S32();
    const int32_t height = info.S32();
    planes = info.U16();
    header.BitCount = info.U16();
    if (header.InfoSize >= kInfoHeaderSize) {
      compression = info.U32();
      info.Skip(4 + 4 + 4);  // image size and resolution: not needed to decode
      header.ColoursUsed = info.U32();
      info.Skip(4);  // important colours
    }
    if (height < 0) {
      if (height == INT32_MIN) Invalid();
      header.TopDown = true;
      header.Height = -height;
    } else {
      header.Height = height;
    }
  }
  if (planes != 1) Invalid();
  if (header.Width < 0) Invalid();
  header.Encoding = EncodingOf(compression, header.InfoSize, header.BitCount);
  // Run-length data is defined for bottom-up rows only.
  if (header.TopDown && header.Encoding != TBmpEncoding::Rgb &&
      header.Encoding != TBmpEncoding::BitFields) {
    Invalid();
  }

  if (header.Encoding == TBmpEncoding::BitFields) {
    if (header.InfoSize == kInfoHeaderSize) {
      header.Masks.Red = reader.U32();
      header.Masks.Green = reader.U32();
      header.Masks.Blue = reader.U32();
      if (compression == kBiAlphaBitFields) header.Masks.Alpha = reader.U32();
    } else {
      header.Masks.Red = info.U32();
      header.Masks.Green = info.U32();
      header.Masks.Blue = info.U32();
      if (header.InfoSize >= kV3HeaderSize) header.Masks.Alpha = info.U32();
    }
    for (uint32_t mask :
         {header.Masks.Red, header.Masks.Green, header.Masks.Blue, header.Masks.Alpha}) {
      if (!BmpMaskIsUsable(mask, header.BitCount)) Invalid();
    }
  } else if (header.BitCount == 16) {
    header.Masks = {0x7C00, 0x03E0, 0x001F, 0};  // 5-5-5, the top bit unused
  }
  header.TablesStart = reader.Position();
  return header;
}
