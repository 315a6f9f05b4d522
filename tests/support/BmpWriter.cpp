/*
 * Lays out a BMP file byte by byte from a fixture, and packs pixel values into stored rows for it.
 * The info header, masks, colour table and gap are written to a buffer of their own first, because
 * the file header before them holds the pixel offset, which depends on their size. Fields the
 * fixture overrides are written as given, even where they contradict the rest.
 */
#include "tests/support/BmpWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/LittleEndian.h"

namespace {

class TLittleEndianWriter {
 public:
  void U8(uint32_t value) { AppendLittleEndian(FBytes, value, 1); }
  void U16(uint32_t value) { AppendLittleEndian(FBytes, value, 2); }
  void U32(uint32_t value) { AppendLittleEndian(FBytes, value, 4); }
  void Zeros(size_t count) { FBytes.insert(FBytes.end(), count, 0); }
  void Append(const std::vector<uint8_t>& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

void WriteInfoHeader(TLittleEndianWriter& out, const TBmpFixture& f) {
  // A height of 3 stored top down becomes 0xFFFFFFFD; the 12-byte form is given the same value for
  // its 16-bit field.
  const uint32_t storedHeight =
      f.TopDown ? static_cast<uint32_t>(-f.Height) : static_cast<uint32_t>(f.Height);
  out.U32(f.InfoSize);
  if (f.InfoSize == 12) {
    out.U16(static_cast<uint32_t>(f.Width));
    out.U16(storedHeight);
    out.U16(f.Planes);
    out.U16(f.BitCount);
    return;
  }
  out.U32(static_cast<uint32_t>(f.Width));
  out.U32(storedHeight);
  out.U16(f.Planes);
  out.U16(f.BitCount);
  // The fields so far take 16 bytes, so a size from 17 to 39 is filled up with zeros.
  if (f.InfoSize < 40) {
    if (f.InfoSize > 16) out.Zeros(f.InfoSize - 16);
    return;
  }
  out.U32(f.Compression);
  out.U32(f.ImageSize.value_or(static_cast<uint32_t>(f.Pixels.size())));
  out.U32(static_cast<uint32_t>(f.Resolution));
  out.U32(static_cast<uint32_t>(f.Resolution));
  out.U32(f.ColoursUsed);
  out.U32(0);
  if (f.InfoSize == 64) {  // the second OS/2 form: units, origin, halftoning, encoding
    out.Zeros(24);
    return;
  }
  // Counts the bytes written, so that the blocks below must stay in ascending order. A size
  // between two forms gets the smaller form and zeros: 110 is 108 bytes and 2 zeros.
  uint32_t written = 40;
  if (f.InfoSize >= 52) {
    out.U32(f.Masks[0]);
    out.U32(f.Masks[1]);
    out.U32(f.Masks[2]);
    written = 52;
  }
  if (f.InfoSize >= 56) {
    out.U32(f.Masks[3]);
    written = 56;
  }
  if (f.InfoSize >= 108) {
    out.U32(0x73524742);  // colour space "sRGB"
    out.Zeros(36 + 12);   // end points and gamma, unused with sRGB
    written = 108;
  }
  if (f.InfoSize >= 124) {
    out.U32(4);  // rendering intent
    out.Zeros(12);
    written = 124;
  }
  if (f.InfoSize > written) out.Zeros(f.InfoSize - written);
}

}  // namespace

std::vector<uint8_t> WriteBmp(const TBmpFixture& f) {
  TLittleEndianWriter info;
  WriteInfoHeader(info, f);
  for (int i = 0; i < f.MasksAfterHeader; ++i) info.U32(f.Masks[i]);
  for (uint32_t colour : f.Palette) {
    info.U8(colour);
    info.U8(colour >> 8);
    info.U8(colour >> 16);
    // Table entries are blue, green, red, with a fourth zero byte in every form but the 12-byte
    // one.
    if (f.InfoSize != 12) info.U8(0);
  }
  info.Bytes().insert(info.Bytes().end(), f.Gap, 0xEE);

  // The file header takes 14 bytes, so a plain 40-byte form puts the pixels at 54.
  const uint32_t pixelOffset = static_cast<uint32_t>(14 + info.Bytes().size());
  TLittleEndianWriter file;
  file.U8(static_cast<uint8_t>(f.Signature[0]));
  file.U8(static_cast<uint8_t>(f.Signature[1]));
  file.U32(f.FileSize.value_or(static_cast<uint32_t>(pixelOffset + f.Pixels.size())));
  file.U32(0);
  file.U32(f.OffBits.value_or(pixelOffset));
  file.Append(info.Bytes());
  file.Append(f.Pixels);
  return std::move(file.Bytes());
}

std::vector<uint8_t> PackRows(int width, int height, int bitCount, bool topDown,
                              const std::vector<uint32_t>& values) {
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, hence 12
  // bytes.
  const size_t rowBytes = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  std::vector<uint8_t> bytes(rowBytes * height, 0);
  for (int row = 0; row < height; ++row) {
    const int y = topDown ? row : height - 1 - row;
    uint8_t* out = bytes.data() + rowBytes * row;
    for (int x = 0; x < width; ++x) {
      const uint32_t value = values[static_cast<size_t>(y) * width + x];
      if (bitCount < 8) {
        const int bit = x * bitCount;
        // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        // A value must fit in bitCount bits or it would spill into its neighbour.
        out[bit / 8] |= static_cast<uint8_t>(value << (8 - bitCount - bit % 8));
      } else {
        for (int i = 0; i < bitCount / 8; ++i) {
          out[x * (bitCount / 8) + i] = static_cast<uint8_t>(value >> (8 * i));
        }
      }
    }
  }
  return bytes;
}
