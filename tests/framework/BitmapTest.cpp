// The class library's bitmap: loading from a file, a stream or bytes, the blank white
// raster, pixel formats, row access and the canvas, whose handle always describes the
// current pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Bitmap.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "framework/Streams.h"
#include "tests/framework/ChildProcess.h"
#include "tests/framework/NonRegularFiles.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// 3 x 2, 32 bits: top row 1 2 3, bottom row 4 5 6 (each with a distinct fourth byte).
const std::vector<uint32_t> kImage = {0x10000001, 0x20000002, 0x30000003,
                                      0x40000004, 0x50000005, 0x60000006};

// The fixture is 32 bits deep, so a pixel's distinct fourth byte survives into the file; a loader
// that dropped or reset it would fail the comparisons with kImage.
std::vector<uint8_t> ImageFile() {
  TBmpFixture f;
  f.Width = 3;
  f.Height = 2;
  f.BitCount = 32;
  f.Pixels = PackRows(3, 2, 32, false, kImage);
  return WriteBmp(f);
}

// Copies the rows in ScanLine order into one vector, row y starting at element y * Width: for the
// 3 x 2 image, row 1 lands at element 3. Each copy takes Stride bytes, so this relies on Stride
// being 4 * Width whatever the pixel format; a wider stride would run past the vector's end on the
// last row.
std::vector<uint32_t> RowsOf(const TBitmap& bitmap) {
  std::vector<uint32_t> pixels(static_cast<size_t>(bitmap.Width()) * bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * bitmap.Width(), bitmap.ScanLine(y),
                static_cast<size_t>(bitmap.Stride()));
  }
  return pixels;
}

// Asks the canvas for its handle anew on each call, after the bitmap has changed. Comparing Bits
// with the address of row 0 proves that the surface shares the bitmap's memory, which equal pixel
// values would not.
void ExpectSurfaceDescribes(TBitmap& bitmap) {
  const HDC surface = bitmap.Canvas().Handle();
  EXPECT_EQ(surface->Width, bitmap.Width());
  EXPECT_EQ(surface->Height, bitmap.Height());
  EXPECT_EQ(surface->Stride, bitmap.Stride());
  if (bitmap.Height() > 0 && bitmap.Width() > 0) {
    EXPECT_EQ(surface->Bits, bitmap.ScanLine(0));
  } else {
    // With no rows there is no valid ScanLine(0) to compare with, so the surface must hold null
    // and not a pointer to earlier pixels.
    EXPECT_EQ(surface->Bits, nullptr);
  }
}

TEST(BitmapTest, LoadsAFileWithRowZeroOnTopAndTheSurfaceOnItsPixels) {
  TTemporaryDirectory directory;
  WriteFileBytes(directory / "bug.bmp", ImageFile());
  TBitmap bitmap;
  bitmap.LoadFromFile(directory / "bug.bmp");
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  // 3 pixels of 4 bytes each.
  EXPECT_EQ(bitmap.Stride(), 12);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(RowsOf(bitmap), kImage);
  ExpectSurfaceDescribes(bitmap);
}

TEST(BitmapTest, AMissingFileRaisesTheFileOpenError) {
  TTemporaryDirectory directory;
  const std::string name = directory / "bug.bmp";
  TBitmap bitmap;
  try {
    bitmap.LoadFromFile(name);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), FileOpenErrorMessage(name, ENOENT));
    // The check above would pass with any wording the helper gave, so this one pins the text
    // itself. Searching backwards from position 0 can match only at the start, which makes it a
    // prefix test.
    EXPECT_EQ(error.Message().rfind("ファイル " + name + " は開けません。 ", 0), 0u);
  }
}

// On Linux a folder can be opened for reading and fails only when read, yet the caller must still
// get the open error, with EISDIR as its reason.
TEST(BitmapTest, AFolderCannotBeOpenedAsAPicture) {
  TTemporaryDirectory directory;
  TBitmap bitmap;
  try {
    bitmap.LoadFromFile(directory.Path().string());
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), FileOpenErrorMessage(directory.Path().string(), EISDIR));
  }
}

TEST(BitmapTest, ANameThatIsNotARegularFileIsRefusedAtOnce) {
  for (const TSpecialFile kind : kSpecialFiles) {
    // A new folder for each kind leaves the same file name free for the next one.
    TTemporaryDirectory directory;
    const std::string name = directory / "bug.bmp";
    MakeSpecialFile(kind, name);
    // Run in a child, which a read that blocks would hang until the watchdog ends it.
    EXPECT_EQ(ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(name, kNotARegularFileReason),
                                               [&] { TBitmap().LoadFromFile(name); }),
              eoExpectedError)
        << SpecialFileLabel(kind);
  }
}

TEST(BitmapTest, AnEmptyFileGivesAnEmptyBitmap) {
  TTemporaryDirectory directory;
  WriteFileBytes(directory / "bug.bmp", {});
  TBitmap bitmap;
  // Gives the bitmap a size first, so that the zeros below can come only from the load.
  bitmap.SetSizeWhite(4, 4);
  bitmap.LoadFromFile(directory / "bug.bmp");
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  ExpectSurfaceDescribes(bitmap);
}

TEST(BitmapTest, AnInvalidFileRaisesItsErrorAndKeepsWhatTheBitmapHeld) {
  TTemporaryDirectory directory;
  std::vector<uint8_t> file = ImageFile();
  // Spoils the second byte of the "BM" signature and leaves the rest of the file valid.
  file[1] = 'A';
  WriteFileBytes(directory / "bug.bmp", file);
  TBitmap bitmap;
  bitmap.LoadFromBytes(ImageFile());
  try {
    bitmap.LoadFromFile(directory / "bug.bmp");
    FAIL() << "no error";
  } catch (const EInvalidGraphic& error) {
    EXPECT_EQ(error.Message(), "ビットマップ画像が無効です");
  }
  // The failed load must leave both the earlier pixels and the surface on them untouched.
  EXPECT_EQ(RowsOf(bitmap), kImage);
  ExpectSurfaceDescribes(bitmap);
}

TEST(BitmapTest, SetSizeWhiteGivesAWhiteRasterAndMovesTheSurface) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(ImageFile());
  bitmap.SetSizeWhite(200, 200);
  EXPECT_EQ(bitmap.Width(), 200);
  EXPECT_EQ(bitmap.Height(), 200);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
  // 40000 pixels with all four bytes set, the fourth included.
  EXPECT_EQ(RowsOf(bitmap), std::vector<uint32_t>(200 * 200, 0xFFFFFFFF));
  ExpectSurfaceDescribes(bitmap);

  // Goes back from 200 x 200 to 3 x 2, so the surface has to follow a shrinking raster as well as
  // a growing one.
  bitmap.LoadFromBytes(ImageFile());
  ExpectSurfaceDescribes(bitmap);
  EXPECT_THROW(bitmap.SetSizeWhite(-1, 5), EInvalidGraphic);
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a size check done in that width would
  // miss it.
  EXPECT_THROW(bitmap.SetSizeWhite(65536, 65536), EInvalidGraphic);
  // The area is 0 here, so a check of the area alone would let it through, although a row of that
  // width has more bytes than an int can count.
  EXPECT_THROW(bitmap.SetSizeWhite(INT32_MAX, 0), EInvalidGraphic);
}

TEST(BitmapTest, PixelFormatConversions) {
  TBitmap bitmap;
  TBmpFixture f;
  f.Width = 1;
  f.Pixels = PackRows(1, 1, 24, false, {0x112233});
  bitmap.LoadFromBytes(WriteBmp(f));
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
  // Widening from 24 bits gives a fourth byte of 0.
  EXPECT_EQ(RowsOf(bitmap), std::vector<uint32_t>{0x00112233});

  bitmap.LoadFromBytes(ImageFile());
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  EXPECT_EQ(RowsOf(bitmap), kImage);  // 32 bits stay exactly as stored
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  // Going down to 24 bits clears the fourth byte, 0x10000001 becoming 0x00000001, while each pixel
  // still takes four bytes in the row.
  EXPECT_EQ(RowsOf(bitmap)[0], 0x00000001u);
  EXPECT_THROW(bitmap.SetPixelFormat(TPixelFormat::pf8bit), EUnsupportedGraphic);
}

TEST(BitmapTest, ScanLineOutsideTheRowsThrows) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(ImageFile());
  EXPECT_THROW(bitmap.ScanLine(-1), std::out_of_range);
  // The image has rows 0 and 1, so 2 is the first index past the end.
  EXPECT_THROW(bitmap.ScanLine(2), std::out_of_range);
  EXPECT_NO_THROW(bitmap.ScanLine(1));
}

TEST(BitmapTest, CanvasLocksNest) {
  TBitmap bitmap;
  TCanvas& canvas = bitmap.Canvas();
  canvas.Lock();
  canvas.Lock();
  EXPECT_EQ(canvas.LockCount(), 2);
  canvas.Unlock();
  EXPECT_EQ(canvas.LockCount(), 1);
  canvas.Unlock();
  // One Unlock more than there were Locks: the count stays at 0 and does not go to -1, which would
  // throw off the next Lock.
  canvas.Unlock();
  EXPECT_EQ(canvas.LockCount(), 0);
}

}  // namespace
