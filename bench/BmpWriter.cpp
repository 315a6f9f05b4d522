/*
 * Builds a whole file in memory from a test picture and writes it in one go, either as a BMP of 24
 * or 32 bits per pixel or as bare pixel bytes without a header. The source pixels are B,G,R,A,
 * four bytes each, rows top-down without padding. Both writers treat a pixel of alpha 0 specially,
 * and both throw when the file cannot be written.
 */
#include "bench/BmpWriter.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

class TLittleEndianBytes {
 public:
  // Keeps the low 16 bits and drops the rest, so U32 can pass its upper half shifted down.
  void U16(uint32_t value) {
    FBytes.push_back(static_cast<uint8_t>(value));
    FBytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  void U32(uint32_t value) {
    U16(value & 0xFFFFU);
    U16(value >> 16);
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

void WriteAll(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its failed state, so it ends here too.
  if (!file) throw std::runtime_error("cannot write " + fileName);
}

}  // namespace

void WriteBmp(const std::string& fileName, const TestPicture& picture, TBmpForm form) {
  const bool alphaMask = form == TBmpForm::Bgra32AlphaMask;
  const uint32_t bitsPerPixel = form == TBmpForm::Bgr24 ? 24 : 32;
  const uint32_t infoSize = alphaMask ? 108 : 40;
  // Rounds the row up to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and become
  // 16. At 32 bits nothing is added.
  const uint32_t rowBytes = (static_cast<uint32_t>(picture.Width) * bitsPerPixel / 8 + 3) & ~3U;
  const uint32_t pixelOffset = 14 + infoSize;
  const uint32_t imageSize = rowBytes * static_cast<uint32_t>(picture.Height);

  TLittleEndianBytes out;
  out.Bytes().reserve(pixelOffset + imageSize);
  out.U16(0x4D42);  // "BM"
  out.U32(pixelOffset + imageSize);
  out.U32(0);
  out.U32(pixelOffset);
  out.U32(infoSize);
  out.U32(static_cast<uint32_t>(picture.Width));
  out.U32(static_cast<uint32_t>(picture.Height));  // positive: bottom-up
  out.U16(1);
  out.U16(bitsPerPixel);
  out.U32(alphaMask ? 3 : 0);  // BI_BITFIELDS or BI_RGB
  out.U32(imageSize);
  out.U32(3780);  // 96 dpi
  out.U32(3780);
  out.U32(0);
  out.U32(0);
  // These 68 bytes extend the 40-byte header to the 108 of infoSize; pixelOffset counts on exactly
  // that many.
  if (alphaMask) {
    out.U32(0x00FF0000U);
    out.U32(0x0000FF00U);
    out.U32(0x000000FFU);
    out.U32(0xFF000000U);
    out.U32(0x73524742U);                     // "sRGB" colour space
    for (int i = 0; i < 12; ++i) out.U32(0);  // end points and gamma, unused with sRGB
  }
  for (int y = picture.Height - 1; y >= 0; --y) {
    const uint8_t* row = &picture.Pixels[static_cast<size_t>(y) * picture.Width * 4];
    if (bitsPerPixel == 32) {
      out.Bytes().insert(out.Bytes().end(), row, row + static_cast<size_t>(picture.Width) * 4);
    } else {
      for (int x = 0; x < picture.Width; ++x) {
        const uint8_t* pixel = row + static_cast<size_t>(x) * 4;
        // 24 bits have no room for alpha, so a fully transparent pixel is stored as pure black,
        // whatever its colour.
        const bool clear = pixel[3] == 0;
        for (int c = 0; c < 3; ++c) out.Bytes().push_back(clear ? 0 : pixel[c]);
      }
      out.Bytes().resize(out.Bytes().size() +
                         (rowBytes - static_cast<uint32_t>(picture.Width) * 3));
    }
  }
  WriteAll(fileName, out.Bytes());
}

void WriteRgba(const std::string& fileName, const TestPicture& picture) {
  std::vector<uint8_t> bytes(picture.Pixels.size());
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint8_t* pixel = &picture.Pixels[i];
    const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
    bytes[i] = pixel[2];
    bytes[i + 1] = pixel[1];
    bytes[i + 2] = pixel[0];
    // A coloured pixel of alpha 0 becomes opaque: 10,20,30,0 is written as 30,20,10,255. Black
    // keeps its alpha, whether 0 or 255.
    bytes[i + 3] = pixel[3] == 0 && !black ? 255 : pixel[3];
  }
  WriteAll(fileName, bytes);
}
