/*
 * Checks locking a picture's pixels: which rectangles, modes and formats are accepted, where the
 * returned record points and how a lock ends. Each test starts from a new 4 by 3 picture that the
 * fixture makes. A lock has to be ended with its own record before the next can start, so the
 * tests pair the calls as they go. The expected addresses rest on a lock handing out the picture's
 * own memory, not a copy.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "imaging/GdiPlus.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

class PixelLockTest : public TGdiplusTest {
 protected:
  // The base starts the session before the picture is made. TearDown ends it while FPicture still
  // exists, as members are destroyed later.
  void SetUp() override {
    TGdiplusTest::SetUp();
    ASSERT_EQ(
        GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &FPicture),
        GpStatus::Ok);
  }
  // Unequal sides, so that a swapped width and height shows. A row is 4 * 4 = 16 bytes.
  static constexpr int kWidth = 4;
  static constexpr int kHeight = 3;
  GpBitmapPtr FPicture;
};

struct TLockCase {
  const char* Name;
  bool WholePicture;  // a null rectangle
  GpRect Rect;
  uint32_t Flags;
  PixelFormat Format;
  GpStatus Expected;
};

// A rectangle may end on the picture's edge but not past it: {3, 2, 1, 1} ends at 4 and 3 and
// passes, {3, 0, 2, 1} ends at 5 and fails. INT_MAX + INT_MAX would wrap to -2 in 32 bits and look
// smaller than the width, so the check must not rest on that sum.
const TLockCase kLockCases[] = {
    {"whole for writing",
     false,
     {0, 0, 4, 3},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::Ok},
    {"null rectangle", true, {}, ImageLockModeRead, PixelFormat32bppARGB, GpStatus::Ok},
    {"inner part",
     false,
     {1, 1, 2, 2},
     ImageLockModeRead | ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::Ok},
    {"last pixel", false, {3, 2, 1, 1}, ImageLockModeWrite, PixelFormat32bppARGB, GpStatus::Ok},
    {"no width",
     false,
     {0, 0, 0, 3},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"negative height",
     false,
     {0, 2, 4, -1},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"left of the picture",
     false,
     {-1, 0, 2, 2},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"above the picture",
     false,
     {0, -1, 2, 2},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"past the right edge",
     false,
     {3, 0, 2, 1},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"past the bottom",
     false,
     {0, 0, 4, 4},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"wholly outside",
     false,
     {4, 0, 1, 1},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"overflowing sum",
     false,
     {INT_MAX, 0, INT_MAX, 1},
     ImageLockModeWrite,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"no mode", false, {0, 0, 4, 3}, 0, PixelFormat32bppARGB, GpStatus::InvalidParameter},
    {"unknown mode bit",
     false,
     {0, 0, 4, 3},
     ImageLockModeWrite | 8,
     PixelFormat32bppARGB,
     GpStatus::InvalidParameter},
    {"caller's buffer",
     false,
     {0, 0, 4, 3},
     ImageLockModeWrite | ImageLockModeUserInputBuf,
     PixelFormat32bppARGB,
     GpStatus::NotImplemented},
    {"24-bit format", false, {0, 0, 4, 3}, ImageLockModeWrite, 0x21808, GpStatus::NotImplemented},
};

TEST_F(PixelLockTest, RectanglesModesAndFormats) {
  BitmapData whole;
  ASSERT_EQ(
      GdipBitmapLockBits(FPicture.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &whole),
      GpStatus::Ok);
  ASSERT_EQ(GdipBitmapUnlockBits(FPicture.get(), &whole), GpStatus::Ok);
  // Only the address is kept after the unlock, to compare with later locks; nothing is read or
  // written through it.
  auto* top = static_cast<uint8_t*>(whole.Scan0);

  for (const TLockCase& test : kLockCases) {
    SCOPED_TRACE(test.Name);
    BitmapData data;
    const GpRect* rect = test.WholePicture ? nullptr : &test.Rect;
    ASSERT_EQ(GdipBitmapLockBits(FPicture.get(), rect, test.Flags, test.Format, &data),
              test.Expected);
    if (test.Expected != GpStatus::Ok) continue;
    const GpRect expected = test.WholePicture ? GpRect{0, 0, kWidth, kHeight} : test.Rect;
    EXPECT_EQ(data.Width, static_cast<uint32_t>(expected.Width));
    EXPECT_EQ(data.Height, static_cast<uint32_t>(expected.Height));
    // The stride stays that of the whole picture, 16, however narrow the rectangle.
    EXPECT_EQ(data.Stride, kWidth * 4);
    EXPECT_EQ(data.PixelFormat, PixelFormat32bppARGB);
    // For {1, 1, 2, 2} this is 16 + 4 = 20 bytes past the top left pixel; for {3, 2, 1, 1} it is
    // 32 + 12 = 44, the last pixel.
    EXPECT_EQ(data.Scan0, static_cast<void*>(top + expected.Y * kWidth * 4 + expected.X * 4));
    EXPECT_EQ(GdipBitmapUnlockBits(FPicture.get(), &data), GpStatus::Ok);
  }
}

TEST_F(PixelLockTest, WrittenPixelsAreInPlaceAfterUnlock) {
  const GpRect rect{1, 1, 2, 2};
  BitmapData data;
  ASSERT_EQ(
      GdipBitmapLockBits(FPicture.get(), &rect, ImageLockModeWrite, PixelFormat32bppARGB, &data),
      GpStatus::Ok);
  for (int y = 0; y < 2; ++y) {
    // Steps by the stride but fills only the 8 bytes of the two locked pixels, so the pixels
    // beside them must stay untouched.
    std::memset(static_cast<uint8_t*>(data.Scan0) + y * data.Stride, 0x40 + y, 2 * 4);
  }
  ASSERT_EQ(GdipBitmapUnlockBits(FPicture.get(), &data), GpStatus::Ok);

  const std::vector<uint8_t> pixels = PicturePixels(FPicture.get());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      for (int byte = 0; byte < 4; ++byte) {
        // Picture rows 1 and 2 are the lock's rows 0 and 1, hence y - 1: 0x40 in row 1 and 0x41 in
        // row 2. Bytes outside keep the zeros of a new picture.
        EXPECT_EQ(pixels[(y * kWidth + x) * 4 + byte], inside ? 0x40 + y - 1 : 0)
            << "x " << x << " y " << y;
      }
    }
  }
}

TEST_F(PixelLockTest, ALockedPictureIsBusyUntilUnlocked) {
  BitmapData first;
  ASSERT_EQ(
      GdipBitmapLockBits(FPicture.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &first),
      GpStatus::Ok);
  BitmapData second;
  const GpRect other{0, 0, 1, 1};
  // Even a single pixel for reading is refused while the write lock is held.
  EXPECT_EQ(
      GdipBitmapLockBits(FPicture.get(), &other, ImageLockModeRead, PixelFormat32bppARGB, &second),
      GpStatus::ObjectBusy);

  // A record that is not the lock's does not end it.
  BitmapData stranger = first;
  // The copy differs only in Scan0, so the unlock has to compare the pointer.
  stranger.Scan0 = nullptr;
  EXPECT_EQ(GdipBitmapUnlockBits(FPicture.get(), &stranger), GpStatus::InvalidParameter);
  EXPECT_EQ(
      GdipBitmapLockBits(FPicture.get(), &other, ImageLockModeRead, PixelFormat32bppARGB, &second),
      GpStatus::ObjectBusy);

  EXPECT_EQ(GdipBitmapUnlockBits(FPicture.get(), &first), GpStatus::Ok);
  // The record is the right one but its lock is over, so the state is at fault and not the
  // argument.
  EXPECT_EQ(GdipBitmapUnlockBits(FPicture.get(), &first), GpStatus::WrongState);
  EXPECT_EQ(
      GdipBitmapLockBits(FPicture.get(), &other, ImageLockModeRead, PixelFormat32bppARGB, &second),
      GpStatus::Ok);
  EXPECT_EQ(GdipBitmapUnlockBits(FPicture.get(), &second), GpStatus::Ok);
}

TEST_F(PixelLockTest, APictureWithNoImageCannotBeLocked) {
  GpBitmapPtr empty;
  ASSERT_EQ(GdipCreateBitmapFromScan0(0, 0, 0, PixelFormat32bppARGB, nullptr, &empty),
            GpStatus::InvalidParameter);
  BitmapData data;
  const GpRect rect{0, 0, 0, 0};
  // An empty rectangle alone gives InvalidParameter, as in the table above; WrongState shows that
  // the missing image takes precedence.
  EXPECT_EQ(GdipBitmapLockBits(empty.get(), &rect, ImageLockModeWrite, PixelFormat32bppARGB, &data),
            GpStatus::WrongState);
  EXPECT_EQ(GdipBitmapUnlockBits(empty.get(), &data), GpStatus::WrongState);
}

TEST_F(PixelLockTest, NullArgumentsAreRefused) {
  BitmapData data;
  EXPECT_EQ(GdipBitmapLockBits(nullptr, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data),
            GpStatus::InvalidParameter);
  EXPECT_EQ(GdipBitmapLockBits(FPicture.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB,
                               nullptr),
            GpStatus::InvalidParameter);
  // Nothing is locked here, yet the answer is not WrongState: the null record is reported first.
  EXPECT_EQ(GdipBitmapUnlockBits(FPicture.get(), nullptr), GpStatus::InvalidParameter);
}

}  // namespace
