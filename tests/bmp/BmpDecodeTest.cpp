// Decoding of well-formed and questionable BMP files: every header form at every
// uncompressed depth in both row orders, bit-field masks, colour tables, the pixel
// data offset and pixel data cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/BmpLoad.h"
#include "tests/bmp/BmpTestSupport.h"
#include "tests/support/BmpWriter.h"

namespace {

// ---- every header form x depth x row order ----

struct TFormCase {
  uint32_t InfoSize;
  int BitCount;
  bool TopDown;
  TPixelFormat Format;  // the depth the bitmap reports
};

// Eight header sizes, seven depths and two row orders make 112 combinations; the seven top-down
// ones of the 12-byte header drop out, which leaves 105.
std::vector<TFormCase> FormCases() {
  // 16 bits without masks are 5-5-5; 2 bits a pixel have no format of their own.
  const struct {
    int BitCount;
    TPixelFormat Format;
  } depths[] = {{1, TPixelFormat::pf1bit},   {2, TPixelFormat::pfCustom},
                {4, TPixelFormat::pf4bit},   {8, TPixelFormat::pf8bit},
                {16, TPixelFormat::pf15bit}, {24, TPixelFormat::pf24bit},
                {32, TPixelFormat::pf32bit}};
  std::vector<TFormCase> cases;
  for (uint32_t infoSize : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    for (const auto& depth : depths) {
      for (bool topDown : {false, true}) {
        if (infoSize == 12 && topDown) continue;  // the core header's height is unsigned
        cases.push_back({infoSize, depth.BitCount, topDown, depth.Format});
      }
    }
  }
  return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, as in Header40_24bit_TopDown.
std::string FormCaseName(const testing::TestParamInfo<TFormCase>& info) {
  return "Header" + std::to_string(info.param.InfoSize) + "_" +
         std::to_string(info.param.BitCount) + "bit_" +
         (info.param.TopDown ? "TopDown" : "BottomUp");
}

// A spread of stored values that reaches every field bit at some pixel.
uint32_t StoredValue(int x, int y, int bitCount) {
  // Unsigned arithmetic wraps, so the value is the same on every run. At x = 0, y = 0 mixed is
  // 0x1234567 and the spread 0x1234C7D, of which 24 bits keep 0x234C7D and 4 bits keep 0xD.
  const uint32_t mixed = static_cast<uint32_t>(x * 0x9E3779B1u + y * 0x85EBCA77u + 0x1234567u);
  const uint32_t spread = mixed ^ (mixed >> 13);
  // 32 bits are handled apart because shifting a 32-bit one by 32 is undefined.
  return bitCount == 32 ? spread : spread & ((uint32_t{1} << bitCount) - 1);
}

// Entry 0 is 0x102030 and not black, so a pixel of index 0 can be told from one whose colour is
// missing and reads as 0. The mask keeps the fourth byte zero.
uint32_t PaletteColour(uint32_t index) { return (index * 0x3B5D17u + 0x102030u) & 0xFFFFFFu; }

// Rounds to nearest: 1 of 5 bits is 255 / 31 = 8.2 and gives 8, while 32 of 6 bits is 129.5 and
// gives 130.
uint8_t Widen(uint32_t value, int bits) {
  return static_cast<uint8_t>(std::lround(value * 255.0 / ((1 << bits) - 1)));
}

// What the stored value means, worked out from the format's definition.
uint32_t ExpectedPixel(uint32_t stored, int bitCount) {
  if (bitCount <= 8) return PaletteColour(stored);
  if (bitCount == 16) {
    // Blue lies in the low five bits, then green, then red. The top bit belongs to no field and
    // must not show up as alpha.
    return Bgra(Widen(stored & 31, 5), Widen((stored >> 5) & 31, 5), Widen((stored >> 10) & 31, 5),
                0);
  }
  return stored;  // 24 bits: blue, green, red and a zero fourth byte; 32: exactly as stored
}

class BmpFormTest : public testing::TestWithParam<TFormCase> {};

TEST_P(BmpFormTest, DecodesEveryPixelWithRowZeroOnTop) {
  const TFormCase c = GetParam();
  constexpr int kHeight = 3;
  // Widths that leave every amount of row padding and partly used packed bytes.
  for (int width = 1; width <= 9; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::vector<uint32_t> stored;
    std::vector<uint32_t> expected;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        // Both lists run from the top row down for either row order. Only the packing turns the
        // rows round, so the same expected list serves both kinds of file.
        stored.push_back(StoredValue(x, y, c.BitCount));
        expected.push_back(ExpectedPixel(stored.back(), c.BitCount));
      }
    }
    TBmpFixture f;
    f.InfoSize = c.InfoSize;
    f.Width = width;
    f.Height = kHeight;
    f.TopDown = c.TopDown;
    f.BitCount = static_cast<uint16_t>(c.BitCount);
    if (c.BitCount <= 8) {
      // The table is full, 2 to the power of the depth, so every stored index has a colour; short
      // tables have their own test below.
      for (uint32_t i = 0; i < (1u << c.BitCount); ++i) f.Palette.push_back(PaletteColour(i));
    }
    f.Pixels = PackRows(width, kHeight, c.BitCount, c.TopDown, stored);

    const TBmpBitmap raster = LoadBmp(WriteBmp(f));
    EXPECT_EQ(raster.Width, width);
    EXPECT_EQ(raster.Height, kHeight);
    EXPECT_EQ(raster.PixelFormat, c.Format);
    EXPECT_EQ(PixelsOf(raster), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, BmpFormTest, testing::ValuesIn(FormCases()), FormCaseName);

TEST(BmpRowOrderTest, TopDownAndBottomUpFilesGiveTheSameRaster) {
  // Top row red, bottom row blue.
  const std::vector<uint32_t> stored = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  // Only the depths where the stored value already is the colour, so no table or field scaling can
  // hide a row mix-up.
  for (int bitCount : {24, 32}) {
    SCOPED_TRACE(bitCount);
    TBmpFixture bottomUp;
    bottomUp.Width = 2;
    bottomUp.Height = 2;
    bottomUp.BitCount = static_cast<uint16_t>(bitCount);
    bottomUp.Pixels = PackRows(2, 2, bitCount, false, stored);
    TBmpFixture topDown = bottomUp;
    topDown.TopDown = true;
    topDown.Pixels = PackRows(2, 2, bitCount, true, stored);
    // Makes sure the two files really differ; with equal bytes the comparison below would prove
    // nothing about row order.
    EXPECT_NE(bottomUp.Pixels, topDown.Pixels);

    const std::vector<uint32_t> fromBottomUp = DecodePixels(WriteBmp(bottomUp));
    EXPECT_EQ(fromBottomUp, DecodePixels(WriteBmp(topDown)));
    EXPECT_EQ(fromBottomUp.front(), Bgra(0, 0, 255, 0));
    EXPECT_EQ(fromBottomUp.back(), Bgra(255, 0, 0, 0));
  }
}

// ---- bit-field masks ----

struct TMaskCase {
  const char* Name;
  uint32_t InfoSize;
  uint16_t BitCount;
  // 0 means plain pixels, where masks are not consulted; 3 and 6 are the BMP values for
  // bit-fields, 6 being the form with an alpha mask.
  uint32_t Compression;
  // In the order red, green, blue, alpha.
  std::array<uint32_t, 4> Masks;
  // The 40-byte header has no mask fields, so its bit-field cases write 3 or 4 masks behind it.
  // The larger headers carry the masks themselves and have 0 here.
  int MasksAfterHeader;
  uint32_t Stored;
  // Blue is the lowest byte and alpha the highest, so Bgra(0x33, 0x22, 0x11, 0) equals 0x00112233.
  uint32_t Expected;
};

TEST(BmpMaskTest, FieldsAreScaledToEightBitsAndAlphaKeptOnlyWithAnAlphaMask) {
  constexpr uint32_t kAlphaFF = 0xFF000000;
  // Two cases worked out: 0x8F3C as 4-4-4-4 holds alpha 8, red 15, green 3 and blue 12, and times
  // 17 these are 136, 255, 51 and 204. In 0x7FF80001 the 10-bit fields are red 1023, green 512 and
  // blue 1, giving 0xFF, 0x80 and 0, and the two alpha bits hold 1 of 3, giving 85.
  const TMaskCase cases[] = {
      {"5-6-5 full red", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 3, 0xF800, Bgra(0, 0, 255, 0)},
      {"5-6-5 half green rounds to nearest",
       40,
       16,
       3,
       {0xF800, 0x07E0, 0x001F, 0},
       3,
       0x0400,
       Bgra(0, 130, 0, 0)},
      {"5-6-5 lowest blue", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 3, 0x0001, Bgra(8, 0, 0, 0)},
      {"5-5-5 by default, top bit ignored", 40, 16, 0, {}, 0, 0xFFFF, Bgra(255, 255, 255, 0)},
      {"masks in a 108 header ignored without bit-fields",
       108,
       16,
       0,
       {0xF800, 0x07E0, 0x001F, 0},
       0,
       0x7C00,
       Bgra(0, 0, 255, 0)},
      {"4-4-4-4 with alpha in a 56 header",
       56,
       16,
       3,
       {0x0F00, 0x00F0, 0x000F, 0xF000},
       0,
       0x8F3C,
       Bgra(204, 51, 255, 136)},
      {"one-bit fields", 40, 16, 3, {0x4, 0x2, 0x1, 0}, 3, 0x5, Bgra(255, 0, 255, 0)},
      {"a zero mask gives a zero channel",
       40,
       16,
       3,
       {0x7C00, 0x03E0, 0, 0},
       3,
       0x7FFF,
       Bgra(0, 255, 255, 0)},
      {"32-bit standard masks drop the fourth byte",
       40,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF, 0},
       3,
       0x80112233,
       Bgra(0x33, 0x22, 0x11, 0)},
      {"40 header with four masks keeps alpha",
       40,
       32,
       6,
       {0xFF0000, 0xFF00, 0xFF, kAlphaFF},
       4,
       0x80112233,
       0x80112233},
      {"52 header has no alpha field",
       52,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF, 0},
       0,
       0x80112233,
       Bgra(0x33, 0x22, 0x11, 0)},
      {"56 header alpha mask kept",
       56,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF, kAlphaFF},
       0,
       0x80112233,
       0x80112233},
      {"108 header alpha mask kept",
       108,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF, kAlphaFF},
       0,
       0x80112233,
       0x80112233},
      {"124 header alpha mask kept",
       124,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF, kAlphaFF},
       0,
       0x80112233,
       0x80112233},
      {"124 header zero alpha mask gives 0",
       124,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF, 0},
       0,
       0x80112233,
       Bgra(0x33, 0x22, 0x11, 0)},
      {"red and blue swapped",
       40,
       32,
       3,
       {0xFF, 0xFF00, 0xFF0000, 0},
       3,
       0x00112233,
       Bgra(0x11, 0x22, 0x33, 0)},
      {"10-10-10-2 keeps the top bits, widens alpha",
       124,
       32,
       3,
       {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
       0,
       0x7FF80001,
       Bgra(0, 0x80, 0xFF, 85)},
      {"32 bits without bit-fields keep the fourth byte whatever the header masks",
       124,
       32,
       0,
       {0xFF, 0xFF00, 0xFF0000, 0},
       0,
       0x80112233,
       0x80112233},
  };
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpFixture f;
    f.InfoSize = c.InfoSize;
    f.BitCount = c.BitCount;
    f.Compression = c.Compression;
    f.Masks = c.Masks;
    f.MasksAfterHeader = c.MasksAfterHeader;
    // One pixel a file, so a failure points straight at the masks. The fixture's width and height
    // are left as they are and have to stand for a single pixel.
    f.Pixels = PackRows(1, 1, c.BitCount, false, {c.Stored});
    EXPECT_EQ(DecodePixels(WriteBmp(f)), std::vector<uint32_t>{c.Expected});
  }
}

// ---- colour tables ----

struct TPaletteCase {
  const char* Name;
  uint32_t InfoSize;
  uint16_t BitCount;
  // 0 states no length: the table is then taken as full, unless the pixel offset leaves room for
  // less.
  uint32_t ColoursUsed;
  uint32_t TableEntries;  // entries written
  std::vector<uint32_t> Stored;
  std::vector<uint32_t> Expected;
};

TEST(BmpPaletteTest, ShortAndOversizedTablesAreReadAsTheirLengthSays) {
  const auto c = [](uint32_t index) { return PaletteColour(index); };
  // In the last case the offset leaves room for five of the sixteen colours, so index 4 is the
  // last with a colour while 5 and 15 read as 0. With 300 entries the pixels start after all of
  // them, although 8-bit indices reach only the first 256.
  const TPaletteCase cases[] = {
      {"used count 0 means the full table",
       40,
       8,
       0,
       256,
       {0, 1, 254, 255},
       {c(0), c(1), c(254), c(255)}},
      {"short table: indices past it are black", 40, 8, 2, 2, {0, 1, 2, 255}, {c(0), c(1), 0, 0}},
      {"4-bit short table", 40, 4, 3, 3, {0, 2, 3, 15}, {c(0), c(2), 0, 0}},
      {"1-bit table of one colour", 40, 1, 1, 1, {0, 1, 1, 0}, {c(0), 0, 0, c(0)}},
      {"used count past 2^bits: the extra entries take room",
       40,
       8,
       300,
       300,
       {0, 255, 7, 1},
       {c(0), c(255), c(7), c(1)}},
      {"24 bits with an unused table",
       40,
       24,
       2,
       2,
       {0x123456, 0xABCDEF, 0, 0xFFFFFF},
       {0x123456, 0xABCDEF, 0, 0xFFFFFF}},
      {"core header: the pixel offset cuts the table short",
       12,
       8,
       0,
       3,
       {0, 1, 2, 3},
       {c(0), c(1), c(2), 0}},
      {"40 header without a used count: the offset cuts the table short",
       40,
       4,
       0,
       5,
       {4, 5, 0, 15},
       {c(4), 0, c(0), 0}},
  };
  for (const TPaletteCase& pc : cases) {
    // Each table is tried with the true pixel offset and with 0, where the start of the pixels has
    // to follow from the table's length alone.
    for (bool statedOffset : {true, false}) {
      SCOPED_TRACE(std::string(pc.Name) + (statedOffset ? "" : ", pixel offset 0"));
      // Without a stated offset the short implicit tables cannot be told apart from full
      // ones; only the explicit lengths still read right.
      if (!statedOffset && pc.ColoursUsed == 0 && pc.TableEntries < (1u << pc.BitCount)) continue;
      TBmpFixture f;
      f.InfoSize = pc.InfoSize;
      f.Width = 4;
      f.BitCount = pc.BitCount;
      f.ColoursUsed = pc.ColoursUsed;
      for (uint32_t i = 0; i < pc.TableEntries; ++i) f.Palette.push_back(c(i));
      if (!statedOffset) f.OffBits = 0;
      f.Pixels = PackRows(4, 1, pc.BitCount, false, pc.Stored);
      EXPECT_EQ(DecodePixels(WriteBmp(f)), pc.Expected);
    }
  }
}

// ---- where the pixel data starts ----

TEST(BmpOffsetTest, StatedOffsetIsUsedOnlyWhenPastTheTablesAndInsideTheFile) {
  // Four different colours, top row first, so that a start off by a row or a few bytes changes the
  // result.
  const std::vector<uint32_t> image = {0x010203, 0x040506, 0x0A0B0C, 0x0D0E0F};
  struct TOffsetCase {
    const char* Name;
    uint32_t Gap;
    int64_t OffBits;  // -1: where the pixels are; -2: the file's size
    std::vector<uint32_t> Expected;
  };
  // In the last case a row is 6 bytes padded to 8, exactly the size of the gap. The gap is
  // therefore read as the bottom row and the real bottom row moves up to the top, while the real
  // top row is never reached.
  const TOffsetCase cases[] = {
      {"offset past a gap", 8, -1, image},
      {"offset 0", 0, 0, image},
      {"offset into the headers", 0, 20, image},
      {"offset past the end", 0, 100000, image},
      {"offset at the very end", 0, -2, image},
      // Falling back past the table reads the gap as the bottom row.
      {"offset 0 with a gap", 8, 0, {0x0A0B0C, 0x0D0E0F, 0xEEEEEE, 0xEEEEEE}},
  };
  for (const TOffsetCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpFixture f;
    f.Width = 2;
    f.Height = 2;
    f.Gap = c.Gap;
    f.Pixels = PackRows(2, 2, 24, false, image);
    // The file is written once just to learn its size, which the offset case at the very end
    // needs. The offset is a fixed-size field, so setting it afterwards does not change the size.
    const size_t fileSize = WriteBmp(f).size();
    if (c.OffBits == -2) f.OffBits = static_cast<uint32_t>(fileSize);
    // An offset of -1 matches neither condition and leaves the fixture's own, correct offset in
    // place.
    if (c.OffBits >= 0) f.OffBits = static_cast<uint32_t>(c.OffBits);
    EXPECT_EQ(DecodePixels(WriteBmp(f)), c.Expected);
  }
}

TEST(BmpOffsetTest, FieldsNoReaderReliesOnAreIgnored) {
  const std::vector<uint32_t> image = {0x010203, 0x040506};
  TBmpFixture f;
  f.Width = 2;
  f.Pixels = PackRows(2, 1, 24, false, image);
  // Both sizes are far beyond the few bytes really written, so a decoder that trusted either for a
  // bounds check or an allocation would not return the image.
  f.FileSize = 0xFFFFFFF0;   // several GB
  f.ImageSize = 0xFFFFFFF0;  // several GB
  f.Resolution = INT32_MAX;
  EXPECT_EQ(DecodePixels(WriteBmp(f)), image);
}

// ---- pixel data cut short ----

TEST(BmpShortDataTest, PixelsTheFileDoesNotHoldInFullAreZero) {
  struct TShortCase {
    const char* Name;
    uint16_t BitCount;
    bool TopDown;
    int Width;
    int Height;
    size_t KeptBytes;  // of the pixel data
    std::vector<uint32_t> Stored;
    std::vector<uint32_t> Expected;
  };
  const uint32_t a = 0x112233, b = 0x445566, c = 0x778899;
  // With 17 bytes kept, the bottom-up file holds its bottom row c, a, b and the first pixel b of
  // the middle row; the two bytes of the next pixel count for nothing. In the 32-bit case 7 bytes
  // are one pixel and three quarters of another, which becomes 0. In the last case only the
  // padding byte of the row stored last is gone, so both pixels survive.
  const TShortCase cases[] = {
      // Rows are 12 bytes: the bottom row whole, then one whole pixel and two bytes.
      {"24-bit bottom-up",
       24,
       false,
       3,
       3,
       12 + 5,
       {a, b, c, b, c, a, c, a, b},
       {0, 0, 0, b, 0, 0, c, a, b}},
      {"24-bit top-down",
       24,
       true,
       3,
       3,
       12 + 5,
       {a, b, c, b, c, a, c, a, b},
       {a, b, c, b, 0, 0, 0, 0, 0}},
      {"no pixel data at all", 24, false, 3, 1, 0, {a, b, c}, {0, 0, 0}},
      {"32-bit keeps the fourth byte of whole pixels",
       32,
       false,
       2,
       1,
       7,
       {0x80112233, 0x7F445566},
       {0x80112233, 0}},
      {"the last row without its padding", 24, false, 1, 2, 4 + 3, {a, b}, {a, b}},
  };
  for (const TShortCase& sc : cases) {
    SCOPED_TRACE(sc.Name);
    TBmpFixture f;
    f.Width = sc.Width;
    f.Height = sc.Height;
    f.TopDown = sc.TopDown;
    f.BitCount = sc.BitCount;
    f.Pixels = PackRows(sc.Width, sc.Height, sc.BitCount, sc.TopDown, sc.Stored);
    // Cut after packing, so the header still promises the full width and height.
    f.Pixels.resize(sc.KeptBytes);
    EXPECT_EQ(DecodePixels(WriteBmp(f)), sc.Expected);
  }
}

TEST(BmpShortDataTest, PackedPixelsOfASuppliedByteAreKeptAndPaletteZeroIsNotUsedForMissingOnes) {
  TBmpFixture f;
  // Ten one-bit pixels need two bytes, so keeping one byte supplies the first eight pixels and
  // leaves the last two missing.
  f.Width = 10;
  f.Height = 1;
  f.BitCount = 1;
  // Colour 0 is white on purpose: were missing pixels filled with index 0 and looked up, they
  // would come out white and not as the expected 0.
  f.Palette = {0xFFFFFF, 0x00FF00};
  f.Pixels = PackRows(10, 1, 1, false, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1});
  f.Pixels.resize(1);
  const uint32_t w = Bgra(255, 255, 255, 0), g = Bgra(0, 255, 0, 0);
  EXPECT_EQ(DecodePixels(WriteBmp(f)), (std::vector<uint32_t>{g, w, g, w, g, w, g, w, 0, 0}));
}

// No bytes at all is not an error but a raster of size 0 x 0 with a null pixel pointer.
TEST(BmpEmptyTest, EmptyInputGivesAnEmptyRaster) {
  const TBmpBitmap raster = LoadBmp(std::span<const uint8_t>{});
  EXPECT_EQ(raster.Width, 0);
  EXPECT_EQ(raster.Height, 0);
  EXPECT_EQ(raster.Pixels, nullptr);
}

TEST(BmpEmptyTest, ZeroWidthOrHeightGivesNoPixels) {
  // The side that is not zero is still reported as the header states it; only the pixel pointer
  // shows that there is nothing to read.
  for (auto [width, height] : {std::pair{0, 3}, std::pair{3, 0}}) {
    TBmpFixture f;
    f.Width = width;
    f.Height = height;
    const TBmpBitmap raster = LoadBmp(WriteBmp(f));
    EXPECT_EQ(raster.Width, width);
    EXPECT_EQ(raster.Height, height);
    EXPECT_EQ(raster.Pixels, nullptr);
  }
}

}  // namespace

namespace {

TEST(BmpMaskTest, EverySixteenBitWordOfALargePicture) {
  // 256 x 256 pixels hold each 16-bit word once; a picture this large is decoded through
  // a table of all words, which must agree with the format's definition at every entry.
  TBmpFixture f;
  f.Width = 256;
  f.Height = 256;
  f.BitCount = 16;
  f.Compression = 3;
  f.Masks = {0xF800, 0x07E0, 0x001F, 0};
  f.MasksAfterHeader = 3;
  std::vector<uint32_t> words(65536);
  std::vector<uint32_t> expected(65536);
  for (uint32_t word = 0; word < 65536; ++word) {
    // A pixel's position is its word: word 256 is the first pixel of the second row, so the index
    // of a mismatch names the faulty word.
    words[word] = word;
    // Green has six bits here, hence the 63. Red needs no mask because a 16-bit word shifted right
    // by 11 is at most 31. Word 0x07E0 gives green 63 of 63, so 255, and zero for the rest.
    expected[word] = Bgra(Widen(word & 31, 5), Widen((word >> 5) & 63, 6), Widen(word >> 11, 5), 0);
  }
  f.Pixels = PackRows(256, 256, 16, false, words);
  EXPECT_EQ(DecodePixels(WriteBmp(f)), expected);
}

}  // namespace
