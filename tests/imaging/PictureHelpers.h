#pragma once
// The tests' picture helpers: a fixture that starts the picture operations for each
// test, pictures made from rows of blue, green, red, alpha bytes and read back as such,
// and pixels to make them from.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/GdiPlus.h"
#include "imaging/GdiplusSession.h"
#include "png/PngPixels.h"

class TGdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FSession.Status(), GpStatus::Ok); }
  void TearDown() override { EXPECT_EQ(FSession.End(), GpStatus::Ok); }

 private:
  TGdiplusSession FSession;
};

struct TPictureBytes {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pixels;  // rows top to bottom, 4 bytes a pixel, no padding
  friend bool operator==(const TPictureBytes&, const TPictureBytes&) = default;
};

// A picture of the size holding the B,G,R,A bytes given, row 0 on top.
GpBitmapPtr MakePicture(int width, int height, std::span<const uint8_t> bgra);
GpBitmapPtr MakePicture(const TPictureBytes& bytes);
// Width and height 0 and no pixels when the picture holds no image.
TPictureBytes ReadPicture(GpBitmap* picture);
// The picture's B,G,R,A bytes, row 0 on top; a test failure when it holds no image.
std::vector<uint8_t> PicturePixels(GpBitmap* picture);
bool HoldsImage(GpBitmap* picture);
// The picture's rows as the PNG codec reads them; the picture holds an image.
TPngPixels PngPixelsOf(const GpImage& picture);

// Three by two pixels of distinct colours, from fully transparent to opaque.
TPictureBytes SamplePicture();
// Pixels in a known pattern with every alpha value, transparent pixels with colour, and
// colours that differ between neighbours, so that a swapped channel, a premultiplied
// value or a wrong filter shows.
std::vector<uint8_t> PatternPixels(int width, int height);

// Decodes file in a child process, so that nothing else this process did counts, and
// expects the decode to fail as libpng's does, its peak memory under allowedBytes.
void ExpectDecodeFailsWithin(const std::vector<uint8_t>& file, size_t allowedBytes);
