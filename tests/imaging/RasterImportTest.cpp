// Importing a raster into a picture: the alpha rule as one table, rows top to bottom for
// both row orders, and the failed picture lock, which copies nothing and leaves the
// canvas unlocked.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/Bitmap.h"
#include "framework/Streams.h"
#include "imaging/GdiPlus.h"
#include "imaging/RasterImport.h"
#include "system/SpeedPolicy.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/BmpWriter.h"

namespace {

class RasterImportTest : public TGdiplusTest {
 protected:
  static GpBitmapPtr NewPicture(int width, int height) {
    GpBitmapPtr picture;
    EXPECT_EQ(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &picture),
              GpStatus::Ok);
    return picture;
  }

  // The picture's pixels, top row first, as little-endian words (blue in the low byte).
  static std::vector<uint32_t> PixelsOf(GpBitmap* picture, int width, int height) {
    const GpRect rect{0, 0, width, height};
    BitmapData data;
    EXPECT_EQ(GdipBitmapLockBits(picture, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data),
              GpStatus::Ok);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      std::memcpy(pixels.data() + static_cast<size_t>(y) * width,
                  static_cast<const uint8_t*>(data.Scan0) + static_cast<intptr_t>(y) * data.Stride,
                  static_cast<size_t>(width) * 4);
    }
    GdipBitmapUnlockBits(picture, &data);
    return pixels;
  }

  // Where the picture's top row lies in memory.
  static const void* TopRowOf(GpBitmap* picture, int width, int height) {
    const GpRect rect{0, 0, width, height};
    BitmapData data;
    EXPECT_EQ(GdipBitmapLockBits(picture, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data),
              GpStatus::Ok);
    GdipBitmapUnlockBits(picture, &data);
    return data.Scan0;
  }

  uintptr_t FToken = 0;
};

void Load(TBitmap& bitmap, int width, int height, uint16_t bitCount, bool topDown,
          const std::vector<uint32_t>& stored) {
  TBmpFixture f;
  f.Width = width;
  f.Height = height;
  f.TopDown = topDown;
  f.BitCount = bitCount;
  f.Pixels = PackRows(width, height, bitCount, topDown, stored);
  bitmap.LoadFromBytes(WriteBmp(f));
}

TEST_F(RasterImportTest, TheAlphaRule) {
  const struct {
    uint32_t Source;  // B, G, R, fourth byte as read from a 32-bit file
    uint32_t Picture;
  } rule[] = {
      {Bgra(0, 0, 0, 0), Bgra(0, 0, 0, 0)},  // pure black without alpha: transparent
      {Bgra(0, 0, 1, 0), Bgra(0, 0, 1, 255)},
      {Bgra(0, 1, 0, 0), Bgra(0, 1, 0, 255)},
      {Bgra(1, 0, 0, 0), Bgra(1, 0, 0, 255)},
      {Bgra(10, 20, 30, 0), Bgra(10, 20, 30, 255)},
      {Bgra(255, 255, 255, 0), Bgra(255, 255, 255, 255)},
      {Bgra(0, 0, 0, 1), Bgra(0, 0, 0, 1)},  // any alpha is kept, straight
      {Bgra(0, 0, 0, 255), Bgra(0, 0, 0, 255)},
      {Bgra(200, 100, 50, 10), Bgra(200, 100, 50, 10)},
      {Bgra(10, 20, 30, 128), Bgra(10, 20, 30, 128)},
      {Bgra(255, 255, 255, 255), Bgra(255, 255, 255, 255)},
  };
  std::vector<uint32_t> source, expected;
  for (const auto& r : rule) {
    source.push_back(r.Source);
    expected.push_back(r.Picture);
  }
  // A long run of pure black without alpha, as a hollow file's rows are.
  source.resize(source.size() + 40, Bgra(0, 0, 0, 0));
  expected.resize(source.size(), Bgra(0, 0, 0, 0));
  const int width = static_cast<int>(source.size());
  TBitmap bitmap;
  Load(bitmap, width, 1, 32, false, source);
  // Into a fresh picture, and into one that already holds other pixels: every pixel is
  // written in full, transparent black over white too.
  TBitmap white;
  Load(white, width, 1, 32, false,
       std::vector<uint32_t>(static_cast<size_t>(width), Bgra(255, 255, 255, 255)));
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used ? "used picture" : "fresh picture");
    GpBitmapPtr picture = NewPicture(width, 1);
    if (used) {
      ASSERT_TRUE(CopyToGPBitmap(white, picture.get()));
    }
    EXPECT_TRUE(CopyToGPBitmap(bitmap, picture.get()));
    EXPECT_EQ(PixelsOf(picture.get(), width, 1), expected);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.Canvas().LockCount(), 0);
  }
}

TEST_F(RasterImportTest, A24BitFileTurnsBlackTransparentWithRowsTopToBottomInEitherOrder) {
  // Top row black, red; bottom row white, dark blue.
  const std::vector<uint32_t> stored = {0x000000, 0xFF0000, 0xFFFFFF, 0x000080};
  const std::vector<uint32_t> expected = {Bgra(0, 0, 0, 0), Bgra(0, 0, 255, 255),
                                          Bgra(255, 255, 255, 255), Bgra(128, 0, 0, 255)};
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    TBitmap bitmap;
    Load(bitmap, 2, 2, 24, topDown, stored);
    GpBitmapPtr picture = NewPicture(2, 2);
    EXPECT_TRUE(CopyToGPBitmap(bitmap, picture.get()));
    EXPECT_EQ(PixelsOf(picture.get(), 2, 2), expected);
  }
}

// Rows of 1013 pixels enough to be imported in four bands at once.
const int kFourBandsHeight = static_cast<int>(4 * kMinimumCopyBandBytes / (size_t{1013} * 4)) + 3;

TEST_F(RasterImportTest, ALargeRasterIsImportedWholeRowByRow) {
  // Large enough to be copied in several bands at once; every row differs.
  const int width = 1013;
  const int height = kFourBandsHeight;
  std::vector<uint32_t> stored(static_cast<size_t>(width) * height);
  std::vector<uint32_t> expected(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    const uint32_t mixed = static_cast<uint32_t>(i) * 0x9E3779B1u;
    // A quarter pure black without alpha, a quarter colour without alpha, the rest any.
    const uint32_t pixel = i % 4 == 0 ? 0 : i % 4 == 1 ? (mixed >> 8) | 1 : mixed;
    stored[i] = pixel;
    expected[i] = pixel == 0 ? 0 : (pixel >> 24) == 0 ? pixel | 0xFF000000u : pixel;
  }
  TBitmap bitmap;
  Load(bitmap, width, height, 32, false, stored);
  GpBitmapPtr picture = NewPicture(width, height);
  EXPECT_TRUE(CopyToGPBitmap(bitmap, picture.get()));
  EXPECT_TRUE(PixelsOf(picture.get(), width, height) == expected);
  EXPECT_EQ(bitmap.Canvas().LockCount(), 0);
}

// Runs work with the process confined to at most processors of the ones it may use, so
// that the parallel import runs on that many threads.
template <typename Work>
void OnProcessors(int processors, Work work) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
  work();
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

// A bitmap that is not needed afterwards gives the picture its own pixels, converted in
// place: the picture is exactly the copied one, on one thread or four, and holds the
// bitmap's memory rather than a second raster.
TEST_F(RasterImportTest, ABitmapNotNeededAfterwardsBecomesThePicture) {
  const struct {
    const char* Name;
    int Width;
    int Height;
    uint16_t BitCount;
    bool TopDown;
  } cases[] = {
      {"24-bit bottom-up", 37, 5, 24, false},
      {"24-bit top-down", 37, 5, 24, true},
      {"32-bit with every fourth byte", 64, 4, 32, false},
      {"several bands of rows", 1013, kFourBandsHeight, 32, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint32_t> stored(static_cast<size_t>(c.Width) * c.Height);
    for (size_t i = 0; i < stored.size(); ++i) {
      const uint32_t mixed = static_cast<uint32_t>(i) * 0x9E3779B1u;
      // Runs of pure black without alpha between colours with and without it.
      const uint32_t pixel = (i / 16) % 3 == 0 ? 0 : i % 3 == 0 ? (mixed >> 8) | 1 : mixed;
      stored[i] = c.BitCount == 24 ? pixel & 0x00FFFFFF : pixel;
    }
    TBitmap copied;
    Load(copied, c.Width, c.Height, c.BitCount, c.TopDown, stored);
    GpBitmapPtr reference = NewPicture(c.Width, c.Height);
    ASSERT_TRUE(CopyToGPBitmap(copied, reference.get()));
    const std::vector<uint32_t> expected = PixelsOf(reference.get(), c.Width, c.Height);
    for (const int processors : {1, 4}) {
      SCOPED_TRACE(std::to_string(processors) + " processors");
      TBitmap bitmap;
      Load(bitmap, c.Width, c.Height, c.BitCount, c.TopDown, stored);
      const uint8_t* pixels = bitmap.ScanLine(0);
      GpBitmapPtr picture = NewPicture(c.Width, c.Height);
      OnProcessors(processors,
                   [&] { EXPECT_TRUE(CopyToGPBitmap(std::move(bitmap), picture.get())); });
      EXPECT_TRUE(PixelsOf(picture.get(), c.Width, c.Height) == expected);
      EXPECT_EQ(TopRowOf(picture.get(), c.Width, c.Height), pixels);
      EXPECT_EQ(bitmap.Width(), 0);
      EXPECT_EQ(bitmap.Height(), 0);
      EXPECT_EQ(bitmap.Canvas().LockCount(), 0);
    }
  }
}

// Only a picture of the bitmap's size that can be locked takes its pixels: a larger one
// gets them copied into its top-left corner, a locked one nothing, and the bitmap keeps
// them both times.
TEST_F(RasterImportTest, ABitmapNotNeededAfterwardsIsCopiedOtherwise) {
  TBitmap bitmap;
  Load(bitmap, 2, 1, 24, false, {0x000000, 0x112233});
  GpBitmapPtr larger = NewPicture(3, 2);
  EXPECT_TRUE(CopyToGPBitmap(std::move(bitmap), larger.get()));
  EXPECT_EQ(PixelsOf(larger.get(), 3, 2),
            (std::vector<uint32_t>{0, Bgra(0x33, 0x22, 0x11, 255), 0, 0, 0, 0}));
  ASSERT_EQ(bitmap.Width(), 2);

  GpBitmapPtr picture = NewPicture(2, 1);
  const GpRect rect{0, 0, 2, 1};
  BitmapData held;
  ASSERT_EQ(
      GdipBitmapLockBits(picture.get(), &rect, ImageLockModeRead, PixelFormat32bppARGB, &held),
      GpStatus::Ok);
  EXPECT_FALSE(CopyToGPBitmap(std::move(bitmap), picture.get()));
  GdipBitmapUnlockBits(picture.get(), &held);
  EXPECT_EQ(PixelsOf(picture.get(), 2, 1), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Canvas().LockCount(), 0);
  const uint8_t* kept = bitmap.ScanLine(0);
  EXPECT_EQ(kept[4], 0x33);
}

TEST_F(RasterImportTest, APictureWithNoImageCannotBeLocked) {
  TMemoryStream garbage;
  garbage.WriteBuffer("not a picture", 13);
  garbage.SetPosition(0);
  TStreamAdapter adapter(garbage);
  GpBitmapPtr noImage;
  EXPECT_NE(GdipCreateBitmapFromStream(&adapter, &noImage), GpStatus::Ok);
  ASSERT_NE(noImage, nullptr);

  TBitmap bitmap;
  Load(bitmap, 1, 1, 24, false, {0x123456});
  EXPECT_FALSE(CopyToGPBitmap(bitmap, noImage.get()));
  EXPECT_EQ(bitmap.Canvas().LockCount(), 0);
}

TEST_F(RasterImportTest, ALockedPictureKeepsWhatItHeld) {
  GpBitmapPtr picture = NewPicture(2, 1);
  TBitmap first;
  Load(first, 2, 1, 24, false, {0x112233, 0x445566});
  ASSERT_TRUE(CopyToGPBitmap(first, picture.get()));

  const GpRect rect{0, 0, 2, 1};
  BitmapData held;
  ASSERT_EQ(
      GdipBitmapLockBits(picture.get(), &rect, ImageLockModeRead, PixelFormat32bppARGB, &held),
      GpStatus::Ok);
  TBitmap second;
  Load(second, 2, 1, 24, false, {0xAAAAAA, 0xBBBBBB});
  second.Canvas().Lock();  // a lock taken before is kept, and only that one
  EXPECT_FALSE(CopyToGPBitmap(second, picture.get()));
  EXPECT_EQ(second.Canvas().LockCount(), 1);
  GdipBitmapUnlockBits(picture.get(), &held);

  EXPECT_EQ(PixelsOf(picture.get(), 2, 1),
            (std::vector<uint32_t>{Bgra(0x33, 0x22, 0x11, 255), Bgra(0x66, 0x55, 0x44, 255)}));
}

TEST_F(RasterImportTest, AnEmptyRasterCopiesNothing) {
  GpBitmapPtr picture = NewPicture(1, 1);
  TBitmap empty;
  empty.LoadFromBytes({});
  EXPECT_FALSE(CopyToGPBitmap(empty, picture.get()));
  EXPECT_EQ(empty.Canvas().LockCount(), 0);
  EXPECT_EQ(PixelsOf(picture.get(), 1, 1), std::vector<uint32_t>{0});
}

}  // namespace
