/*
 * Turns a test picture's blue, green, red, alpha bytes into a BMP in one of three forms, or into
 * the raw RGBA expected after importing the Bgra32 form. Both writers build all the bytes in
 * memory and hand them to WriteAll, which throws when its stream has failed.
 */
#include "bench/TestPictureFiles.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/BmpWriter.h"

namespace {

void WriteAll(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed through the write, so one test covers both.
  if (!file) throw std::runtime_error("cannot write " + fileName);
}

}  // namespace

void WriteBmpFile(const std::string& fileName, const TTestPicture& picture, TBmpForm form) {
  TBmpFixture bmp;
  bmp.Width = picture.Width;
  bmp.Height = picture.Height;
  bmp.BitCount = form == TBmpForm::Bgr24 ? 24 : 32;
  bmp.Resolution = 3780;  // 96 dpi
  if (form == TBmpForm::Bgra32AlphaMask) {
    bmp.InfoSize = 108;
    bmp.Compression = 3;  // BI_BITFIELDS
    bmp.Masks = {0x00FF0000U, 0x0000FF00U, 0x000000FFU, 0xFF000000U};
  }
  std::vector<uint32_t> values(static_cast<size_t>(picture.Width) * picture.Height);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint8_t* pixel = &picture.Pixels[4 * i];
    // With no alpha in 24 bits, black has to stand for transparent.
    const bool clear = pixel[3] == 0;
    values[i] = form == TBmpForm::Bgr24 ? (clear ? 0 : Bgra(pixel[0], pixel[1], pixel[2], 0))
                                        : Bgra(pixel[0], pixel[1], pixel[2], pixel[3]);
  }
  bmp.Pixels = PackRows(picture.Width, picture.Height, bmp.BitCount, false, values);
  values = {};
  WriteAll(fileName, WriteBmp(bmp));
}

void WriteRgba(const std::string& fileName, const TTestPicture& picture) {
  std::vector<uint8_t> bytes(picture.Pixels.size());
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint8_t* pixel = &picture.Pixels[i];
    const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
    bytes[i] = pixel[2];
    bytes[i + 1] = pixel[1];
    bytes[i + 2] = pixel[0];
    // Only four zero bytes stay transparent: stored 10, 20, 30, 0 becomes 30, 20, 10, 255.
    bytes[i + 3] = pixel[3] == 0 && !black ? 255 : pixel[3];
  }
  WriteAll(fileName, bytes);
}
