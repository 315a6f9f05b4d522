#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imaging/FindEncoderClassId.h"
#include "imaging/GdiPlus.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/support/BmpWriter.h"

namespace {

class PictureBmpDecodeTest : public TGdiplusTest {};

// A BMP with a 40-byte header and the rows given bottom row first, each padded to four
// bytes.
std::vector<uint8_t> BmpFile(int width, int height, int bitCount, uint32_t compression,
                             const std::vector<std::vector<uint8_t>>& bottomUpRows) {
  TBmpFixture fixture;
  fixture.Width = width;
  fixture.Height = height;
  fixture.BitCount = static_cast<uint16_t>(bitCount);
  fixture.Compression = compression;
  fixture.Resolution = 0;
  for (const auto& row : bottomUpRows) {
    fixture.Pixels.insert(fixture.Pixels.end(), row.begin(), row.end());
    while (fixture.Pixels.size() % 4 != 0) fixture.Pixels.push_back(0);
  }
  return WriteBmp(fixture);
}

TEST_F(PictureBmpDecodeTest, TheBmpEncodersFileKeepsItsColoursAndIsOpaque) {
  // Its 40-byte header has no alpha mask, so the fourth byte it stores is unused: every
  // pixel comes back opaque, the transparent ones with their colour.
  std::vector<uint8_t> pixels = PatternPixels(5, 3);
  GpBitmapPtr picture = MakePicture(5, 3, pixels);
  CLSID bmp;
  ASSERT_GE(FindEncoderClassId(u"image/bmp", bmp), 0);
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  ASSERT_EQ(GdipSaveImageToStream(picture.get(), &adapter, &bmp, nullptr), GpStatus::Ok);
  GpStatus status = GpStatus::GenericError;
  GpBitmapPtr decoded = DecodeFromBytes(StreamContents(memory), status);
  ASSERT_EQ(status, GpStatus::Ok);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  EXPECT_EQ(PicturePixels(decoded.get()), pixels);
}

TEST_F(PictureBmpDecodeTest, OtherDepthsAreOpaqueWithRowZeroOnTop) {
  // 24 bits: bottom row blue, green; top row red, black.
  const std::vector<uint8_t> file =
      BmpFile(2, 2, 24, 0, {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 0, 0, 0}});
  GpStatus status = GpStatus::GenericError;
  GpBitmapPtr decoded = DecodeFromBytes(file, status);
  ASSERT_EQ(status, GpStatus::Ok);
  const std::vector<uint8_t> expected = {0,   0, 255, 255, 0, 0,   0, 255,   // red, black
                                         255, 0, 0,   255, 0, 255, 0, 255};  // blue, green
  EXPECT_EQ(PicturePixels(decoded.get()), expected);
}

TEST_F(PictureBmpDecodeTest, EveryDepthWithoutAlphaIsOpaque) {
  // Each a red pixel and a black one, as stored at its depth.
  const struct {
    const char* Name;
    uint16_t BitCount;
    uint32_t Compression;
    std::vector<uint32_t> Palette;
    std::vector<uint32_t> Stored;
  } cases[] = {
      {"1 bit", 1, 0, {0x000000, 0xFF0000}, {1, 0}},
      {"4 bits", 4, 0, {0x000000, 0xFF0000}, {1, 0}},
      {"8 bits", 8, 0, {0xFF0000, 0x000000}, {0, 1}},
      {"16 bits", 16, 0, {}, {0x7C00, 0}},
      // without masks the fourth byte is unused, whatever it holds
      {"32 bits, fourth byte 0", 32, 0, {}, {0x00FF0000, 0}},
      {"32 bits, fourth byte set", 32, 0, {}, {0x78FF0000, 0xFF000000}},
      {"32 bits with masks", 32, 3, {}, {0x00FF0000, 0}},
  };
  const std::vector<uint8_t> expected = {0, 0, 255, 255, 0, 0, 0, 255};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpFixture f;
    f.Width = 2;
    f.BitCount = c.BitCount;
    f.Compression = c.Compression;
    if (c.Compression == 3) {
      f.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
      f.MasksAfterHeader = 3;
    }
    f.Palette = c.Palette;
    f.Pixels = PackRows(2, 1, c.BitCount, false, c.Stored);
    GpStatus status = GpStatus::GenericError;
    GpBitmapPtr decoded = DecodeFromBytes(WriteBmp(f), status);
    ASSERT_EQ(status, GpStatus::Ok);
    EXPECT_EQ(PicturePixels(decoded.get()), expected);
  }
}

TEST_F(PictureBmpDecodeTest, PixelsTheDataDoesNotSetAreTransparent) {
  constexpr uint32_t kRed = 0xFF0000;
  // 24 bits, 2 x 2, only the bottom row stored: the top row is not in the file.
  TBmpFixture cut;
  cut.Width = 2;
  cut.Height = 2;
  cut.Pixels = {0, 0, 255, 0, 0, 255};
  // RLE8, 3 x 2: one red pixel at the bottom left, then the end of the bitmap.
  TBmpFixture runs;
  runs.Width = 3;
  runs.Height = 2;
  runs.BitCount = 8;
  runs.Compression = 1;
  runs.Palette = {0x000000, kRed};
  runs.Pixels = {1, 1, 0, 1};
  // RLE4, 4 x 1: a delta skips the first two pixels, then a run of black and red.
  TBmpFixture skipped;
  skipped.Width = 4;
  skipped.BitCount = 4;
  skipped.Compression = 2;
  skipped.Palette = {0x000000, kRed};
  skipped.Pixels = {0, 2, 2, 0, 2, 0x01, 0, 1};
  const struct {
    const char* Name;
    TBmpFixture File;
    std::vector<uint8_t> Expected;  // B, G, R, A from the top row
  } cases[] = {
      {"cut short", cut, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255}},
      {"runs that end early", runs, {0, 0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"runs after a delta", skipped, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    GpStatus status = GpStatus::GenericError;
    GpBitmapPtr decoded = DecodeFromBytes(WriteBmp(c.File), status);
    ASSERT_EQ(status, GpStatus::Ok);
    EXPECT_EQ(PicturePixels(decoded.get()), c.Expected);
  }
}

TEST_F(PictureBmpDecodeTest, AnAlphaMaskKeepsItsAlpha) {
  // Two pixels: red at alpha 0x78, and black at alpha 0; each form's alpha mask says so.
  const struct {
    const char* Name;
    uint32_t InfoSize;
    uint32_t Compression;
    uint16_t BitCount;
    std::array<uint32_t, 4> Masks;
    int MasksAfterHeader;
    std::vector<uint32_t> Stored;
    uint8_t Alpha;  // the red pixel's, widened from the field to eight bits
  } cases[] = {
      {"56-byte header",
       56,
       3,
       32,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       0,
       {0x78FF0000, 0},
       0x78},
      {"V5 header",
       124,
       3,
       32,
       {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
       0,
       {0x0000FF78, 0},
       0x78},
      {"alpha bit fields",
       40,
       6,
       32,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       4,
       {0x78FF0000, 0},
       0x78},
      {"16 bits, 4-4-4-4", 56, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0, {0x7F00, 0}, 0x77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpFixture f;
    f.InfoSize = c.InfoSize;
    f.Width = 2;
    f.BitCount = c.BitCount;
    f.Compression = c.Compression;
    f.Masks = c.Masks;
    f.MasksAfterHeader = c.MasksAfterHeader;
    f.Pixels = PackRows(2, 1, c.BitCount, false, c.Stored);
    GpStatus status = GpStatus::GenericError;
    GpBitmapPtr decoded = DecodeFromBytes(WriteBmp(f), status);
    ASSERT_EQ(status, GpStatus::Ok);
    const std::vector<uint8_t> expected = {0, 0, 255, c.Alpha, 0, 0, 0, 0};
    EXPECT_EQ(PicturePixels(decoded.get()), expected);
  }
}

TEST_F(PictureBmpDecodeTest, DamagedAndUnsupportedFilesGiveAPictureWithNoImage) {
  const std::vector<uint8_t> good = BmpFile(1, 1, 24, 0, {{1, 2, 3}});
  std::vector<uint8_t> twoPlanes = good;
  twoPlanes[26] = 2;
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    GpStatus Expected;
  } cases[] = {
      {"signature only", {'B', 'M'}, GpStatus::GenericError},
      {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 30),
       GpStatus::GenericError},
      {"two planes", twoPlanes, GpStatus::GenericError},
      {"JPEG inside", BmpFile(1, 1, 24, 4, {{1, 2, 3}}), GpStatus::UnknownImageFormat},
      {"no pixels", BmpFile(0, 0, 24, 0, {}), GpStatus::GenericError},
      {"wider than a picture", BmpFile(kMaxPictureSide + 1, 1, 24, 0, {}), GpStatus::ValueOverflow},
      {"taller than a picture", BmpFile(1, kMaxPictureSide + 1, 24, 0, {}),
       GpStatus::ValueOverflow},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    ExpectPictureWithNoImage(test.Bytes, test.Expected);
  }
}

}  // namespace
