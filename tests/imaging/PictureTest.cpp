/*
 * Checks which sizes, strides, formats and memory bitmap creation accepts, and what the resulting
 * picture then says of itself. A table of cases runs through one loop that creates a picture, then
 * reads its size back or, after a refusal, tries to lock it. Smaller tests cover the pixels of a
 * new picture, reuse of a slot and null arguments. The fixture's base starts the session before
 * each test and ends it after.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/GdiPlus.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

class PictureTest : public TGdiplusTest {};

struct TCreateCase {
  const char* Name;
  int Width;
  int Height;
  // 0 in every case but the one that expects a stride to be refused.
  int Stride;
  PixelFormat Format;
  bool CallerMemory;
  GpStatus Expected;
};

// 16384 by 16385 is one row more than 2^28 pixels. The stride of 16 is exactly 4 pixels of 4 bytes
// and is refused all the same, so it is giving a stride at all that counts, not a wrong value.
const TCreateCase kCreateCases[] = {
    {"one pixel", 1, 1, 0, PixelFormat32bppARGB, false, GpStatus::Ok},
    {"widest row", kMaxPictureSide, 1, 0, PixelFormat32bppARGB, false, GpStatus::Ok},
    {"tallest column", 1, kMaxPictureSide, 0, PixelFormat32bppARGB, false, GpStatus::Ok},
    {"zero width", 0, 5, 0, PixelFormat32bppARGB, false, GpStatus::InvalidParameter},
    {"zero height", 5, 0, 0, PixelFormat32bppARGB, false, GpStatus::InvalidParameter},
    {"negative width", -1, 5, 0, PixelFormat32bppARGB, false, GpStatus::InvalidParameter},
    {"too wide", kMaxPictureSide + 1, 1, 0, PixelFormat32bppARGB, false, GpStatus::ValueOverflow},
    {"too many pixels", 16384, 16385, 0, PixelFormat32bppARGB, false, GpStatus::ValueOverflow},
    {"largest ints", 0x7FFFFFFF, 0x7FFFFFFF, 0, PixelFormat32bppARGB, false,
     GpStatus::ValueOverflow},
    {"own stride", 4, 4, 16, PixelFormat32bppARGB, false, GpStatus::NotImplemented},
    {"24-bit format", 4, 4, 0, 0x21808, false, GpStatus::NotImplemented},
    {"caller memory", 4, 4, 0, PixelFormat32bppARGB, true, GpStatus::NotImplemented},
};

TEST_F(PictureTest, CreationChecksSizeAndFormatAndAlwaysFillsTheSlot) {
  uint8_t callerMemory[64] = {};
  for (const TCreateCase& test : kCreateCases) {
    SCOPED_TRACE(test.Name);
    GpBitmapPtr picture;
    EXPECT_EQ(GdipCreateBitmapFromScan0(test.Width, test.Height, test.Stride, test.Format,
                                        test.CallerMemory ? callerMemory : nullptr, &picture),
              test.Expected);
    // A refused creation still leaves an object in the slot, one without an image, and the calls
    // below need it.
    ASSERT_NE(picture, nullptr);
    uint32_t width = 0;
    uint32_t height = 0;
    if (test.Expected == GpStatus::Ok) {
      EXPECT_EQ(GdipGetImageWidth(picture.get(), &width), GpStatus::Ok);
      EXPECT_EQ(GdipGetImageHeight(picture.get(), &height), GpStatus::Ok);
      EXPECT_EQ(width, static_cast<uint32_t>(test.Width));
      EXPECT_EQ(height, static_cast<uint32_t>(test.Height));
    } else {
      EXPECT_EQ(GdipGetImageWidth(picture.get(), &width), GpStatus::WrongState);
      BitmapData data;
      EXPECT_EQ(GdipBitmapLockBits(picture.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB,
                                   &data),
                GpStatus::WrongState);
    }
  }
}

TEST_F(PictureTest, ANewPictureIsAllZero) {
  GpBitmapPtr picture;
  ASSERT_EQ(GdipCreateBitmapFromScan0(5, 3, 0, PixelFormat32bppARGB, nullptr, &picture),
            GpStatus::Ok);
  const std::vector<uint8_t> pixels = PicturePixels(picture.get());
  // The size is checked first because all_of is true for an empty range; 5 by 3 pixels of 4 bytes
  // make 60.
  ASSERT_EQ(pixels.size(), 5u * 3 * 4);
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t byte) { return byte == 0; }));
}

TEST_F(PictureTest, CreationReplacesThePictureInTheSlot) {
  GpBitmapPtr picture;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &picture),
            GpStatus::Ok);
  // The slot already holds the 2 by 2 picture, so the width of 3 below shows that the second
  // creation took its place.
  ASSERT_EQ(GdipCreateBitmapFromScan0(3, 1, 0, PixelFormat32bppARGB, nullptr, &picture),
            GpStatus::Ok);
  uint32_t width = 0;
  EXPECT_EQ(GdipGetImageWidth(picture.get(), &width), GpStatus::Ok);
  EXPECT_EQ(width, 3u);
}

TEST_F(PictureTest, NullArgumentsAreRefused) {
  EXPECT_EQ(GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, nullptr),
            GpStatus::InvalidParameter);
  uint32_t width = 0;
  EXPECT_EQ(GdipGetImageWidth(nullptr, &width), GpStatus::InvalidParameter);
  EXPECT_EQ(GdipDisposeImage(nullptr), GpStatus::InvalidParameter);
}

}  // namespace
