// Reading a BMP file by position, as files are read: large pictures in bands of rows,
// rows longer than one read, pixel data cut short inside a late band, and a source that
// fails part way. The file is never read whole, and the pixels are those the same bytes
// give from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/BmpSource.h"
#include "framework/Bitmap.h"
#include "framework/BmpLoad.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "system/SpeedPolicy.h"
#include "tests/bmp/BmpTestSupport.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Gives its bytes only by position, like a file, and fails every read that reaches
// FailFrom. Remembers the longest single read.
class TPositionalSource : public TBmpSource {
 public:
  explicit TPositionalSource(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  uint64_t Size() const override { return FBytes.size(); }
  bool ReadAt(uint64_t offset, void* out, size_t count) const override {
    if (offset + count > FailFrom || offset + count > FBytes.size()) return false;
    std::memcpy(out, FBytes.data() + offset, count);
    size_t longest = FLongestRead.load();
    while (count > longest && !FLongestRead.compare_exchange_weak(longest, count)) {
    }
    return true;
  }
  size_t LongestRead() const { return FLongestRead.load(); }
  uint64_t FailFrom = UINT64_MAX;

 private:
  std::vector<uint8_t> FBytes;
  mutable std::atomic<size_t> FLongestRead{0};
};

uint32_t StoredValue(int x, int y, int bitCount) {
  const uint32_t mixed =
      static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  const uint32_t spread = mixed ^ (mixed >> 15);
  return bitCount == 32 ? spread : spread & ((uint64_t{1} << bitCount) - 1);
}

uint32_t PaletteColour(uint32_t index) { return (index * 0x3B5D17u + 0x102030u) & 0xFFFFFFu; }

struct TLargeCase {
  const char* Name;
  int Width;
  int Height;
  int BitCount;
  bool TopDown;
  size_t Cut;  // bytes missing at the end of the file
};

struct TLargeFile {
  std::vector<uint8_t> Bytes;
  std::vector<uint32_t> Expected;  // row 0 on top
};

// The file and the pixels it stands for: palette colours for the indexed depths, the
// stored words for 24 and 32 bits; pixels whose bytes the cut file lacks are zero.
TLargeFile MakeLargeFile(const TLargeCase& c) {
  std::vector<uint32_t> values(static_cast<size_t>(c.Width) * c.Height);
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      values[static_cast<size_t>(y) * c.Width + x] = StoredValue(x, y, c.BitCount);
    }
  }
  TBmpFixture f;
  f.Width = c.Width;
  f.Height = c.Height;
  f.TopDown = c.TopDown;
  f.BitCount = static_cast<uint16_t>(c.BitCount);
  if (c.BitCount <= 8) {
    for (uint32_t i = 0; i < (1u << c.BitCount); ++i) f.Palette.push_back(PaletteColour(i));
  }
  f.Pixels = PackRows(c.Width, c.Height, c.BitCount, c.TopDown, values);
  const size_t rowBytes = (static_cast<size_t>(c.Width) * c.BitCount + 31) / 32 * 4;
  const size_t dataSize = f.Pixels.size() - c.Cut;
  f.Pixels.resize(dataSize);

  TLargeFile file;
  file.Bytes = WriteBmp(f);
  file.Expected.resize(values.size());
  for (int fileRow = 0; fileRow < c.Height; ++fileRow) {
    const int y = c.TopDown ? fileRow : c.Height - 1 - fileRow;
    const size_t start = rowBytes * static_cast<size_t>(fileRow);
    const size_t available = start < dataSize ? dataSize - start : 0;
    const size_t whole = std::min<size_t>(c.Width, available * 8 / c.BitCount);
    for (size_t x = 0; x < whole; ++x) {
      const uint32_t value = values[static_cast<size_t>(y) * c.Width + x];
      file.Expected[static_cast<size_t>(y) * c.Width + x] =
          c.BitCount <= 8 ? PaletteColour(value) : value;
    }
  }
  return file;
}

// Rows enough for the reader to take the file in bands rows on several threads.
int RowsOfBands(int width, int bitCount, int bands) {
  const size_t rowBytes = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  return static_cast<int>(kMinimumCopyBandBytes * static_cast<size_t>(bands) / rowBytes) + 7;
}

TEST(BmpSourceTest, LargePicturesReadByPositionGiveEveryPixel) {
  const TLargeCase cases[] = {
      {"32 bits, many bands", 700, RowsOfBands(700, 32, 3), 32, false, 0},
      {"32 bits top-down, cut inside a late band", 700, RowsOfBands(700, 32, 3), 32, true,
       700 * 4 * 100 + 13},
      {"32 bits, rows longer than one read", 70001, 5, 32, true, 0},
      {"24 bits, rows longer than one read, cut", 90001, 7, 24, false, 5},
      {"24 bits, many bands, cut inside a row", 1001, RowsOfBands(1001, 24, 3), 24, false,
       1001 * 3 * 7 + 2},
      {"8 bits, many bands, cut", 1501, RowsOfBands(1501, 8, 3), 8, false, 3000},
      {"4 bits top-down", 3001, 801, 4, true, 77},
      {"1 bit, rows longer than one read", 2100007, 3, 1, false, 0},
  };
  // Rows longer than one read are wider than a picture may be: the side limit is lifted.
  const TBmpLimits wideRows{kMaxPicturePixels, INT32_MAX};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLargeFile file = MakeLargeFile(c);
    const TPositionalSource source(file.Bytes);
    const TBmpBitmap raster = LoadBmp(source, wideRows);
    ASSERT_EQ(raster.Width, c.Width);
    ASSERT_EQ(raster.Height, c.Height);
    EXPECT_TRUE(PixelsOf(raster) == file.Expected);
    // the same bytes in memory
    EXPECT_TRUE(PixelsOf(LoadBmp(file.Bytes, wideRows)) == file.Expected);
    EXPECT_LT(source.LongestRead(), file.Bytes.size() / 2);
  }
}

// A raster may be read into the memory of the last one freed, still holding its pixels:
// every pixel the file's data lacks is zero all the same, in every band.
TEST(BmpSourceTest, PixelsACutFileLacksAreZeroAfterAPictureOfItsSize) {
  const TLargeCase cases[] = {
      {"24 bits, cut inside a row of a late band", 1001, RowsOfBands(1001, 24, 2), 24, false,
       1001 * 3 * 5 + 2},
      {"32 bits top-down, cut", 700, 1000, 32, true, 700 * 4 * 300 + 8},
      {"8 bits, cut inside a row", 2001, 1100, 8, false, 1500},
      {"1 bit, every row cut away", 3001, 700, 1, false, 376 * 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLargeCase whole = c;
    whole.Cut = 0;
    const TLargeFile before = MakeLargeFile(whole);
    const TLargeFile file = MakeLargeFile(c);
    for (const bool byPosition : {false, true}) {
      SCOPED_TRACE(byPosition ? "by position" : "in memory");
      const auto load = [&](const std::vector<uint8_t>& bytes) {
        return byPosition ? PixelsOf(LoadBmp(TPositionalSource(bytes))) : PixelsOf(LoadBmp(bytes));
      };
      // Freed as soon as its pixels are copied out, just before the cut file is read.
      ASSERT_TRUE(load(before.Bytes) == before.Expected);
      EXPECT_TRUE(load(file.Bytes) == file.Expected);
    }
  }
}

TEST(BmpSourceTest, SixteenBitsByPositionMatchMemory) {
  TBmpFixture f;
  f.Width = 1001;
  f.Height = 901;
  f.BitCount = 16;
  std::vector<uint32_t> values(static_cast<size_t>(f.Width) * f.Height);
  for (size_t i = 0; i < values.size(); ++i) values[i] = StoredValue(static_cast<int>(i), 3, 16);
  f.Pixels = PackRows(f.Width, f.Height, 16, false, values);
  const std::vector<uint8_t> bytes = WriteBmp(f);
  const std::vector<uint32_t> fromMemory = PixelsOf(LoadBmp(bytes));
  EXPECT_TRUE(PixelsOf(LoadBmp(TPositionalSource(bytes))) == fromMemory);
  EXPECT_NE(std::count(fromMemory.begin(), fromMemory.end(), 0u),
            static_cast<long>(fromMemory.size()));
}

TEST(BmpSourceTest, ASourceThatFailsToDeliverIsAReadError) {
  const TLargeFile file = MakeLargeFile({"", 700, 900, 32, false, 0});
  for (const uint64_t failFrom :
       {uint64_t{10}, uint64_t{file.Bytes.size() / 2}, uint64_t{file.Bytes.size() - 1}}) {
    SCOPED_TRACE(failFrom);
    TPositionalSource source(file.Bytes);
    source.FailFrom = failFrom;
    try {
      LoadBmp(source);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), kReadErrorMessage);
    }
  }
}

TEST(BmpSourceTest, ALargeFileLoadsIntoTheBitmapWithItsRowsOnTop) {
  TTemporaryDirectory directory;
  const TLargeFile file = MakeLargeFile({"", 1000, 700, 32, false, 5000});
  WriteFileBytes(directory / "bug.bmp", file.Bytes);
  TBitmap bitmap;
  bitmap.LoadFromFile(directory / "bug.bmp");
  ASSERT_EQ(bitmap.Width(), 1000);
  ASSERT_EQ(bitmap.Height(), 700);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
  std::vector<uint32_t> pixels(file.Expected.size());
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * 1000, bitmap.ScanLine(y), 4000);
  }
  EXPECT_TRUE(pixels == file.Expected);
}

}  // namespace
