// Run-length encoded files, 8 and 4 bits per pixel: encoded and absolute runs, end of
// line, end of bitmap, delta moves, data that ends early, and runs that would reach
// outside the image. Pixels no run sets are zero, all four bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/BmpLoad.h"
#include "framework/Errors.h"
#include "tests/bmp/BmpTestSupport.h"
#include "tests/support/BmpWriter.h"

namespace {

// Hand-written run-length data is wrapped into a file by RleFile, decoded, and checked against
// palette indices that CheckCases turns into colours. Each index gets a distinct colour that is
// never zero, such as 0x020081 for index 1, so a pixel set to index 0 cannot be mistaken for one
// left unset. Data that merely stops early still yields a picture, while a run or move that leaves
// the image must raise an error, which the last test checks through ReadOutcome.
uint32_t Colour(uint32_t index) { return 0x010000u * (index + 1) + 0x80u + index; }

struct TRleCase {
  const char* Name;
  std::vector<uint8_t> Data;
  std::vector<int> Expected;  // palette indices from the top row down; -1: not set
};

std::vector<uint8_t> RleFile(bool fourBit, int width, int height, std::vector<uint8_t> data) {
  TBmpFixture f;
  f.Width = width;
  f.Height = height;
  f.BitCount = fourBit ? 4 : 8;
  // The compression has to agree with the depth: 8-bit runs at 4 bits per pixel, or the reverse,
  // are refused as invalid before any run matters.
  f.Compression = fourBit ? 2 : 1;
  for (uint32_t i = 0; i < (fourBit ? 16u : 256u); ++i) f.Palette.push_back(Colour(i));
  f.Pixels = std::move(data);
  return WriteBmp(f);
}

void CheckCases(bool fourBit, int width, int height, const std::vector<TRleCase>& cases) {
  for (const TRleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint32_t> expected;
    for (int index : c.Expected) expected.push_back(index < 0 ? 0 : Colour(index));
    // Whole vectors are compared, so a wrong pixel count fails as well as a wrong colour.
    EXPECT_EQ(DecodePixels(RleFile(fourBit, width, height, c.Data)), expected);
  }
}

// A pair is a count and an index; a count of 0 introduces an escape. In the delta case, {1, 1}
// leaves the position at column 1 of the bottom row, {0, 2, 2, 1} moves it 2 right and 1 up, and
// {1, 2} then sets column 3 of the middle row, the eighth value expected. The last case moves one
// row past the top, which is allowed as long as nothing is drawn there.
TEST(BmpRleTest, EightBitRunsFillRowsFromTheBottom) {
  CheckCases(false, 4, 3,
             {
                 {"encoded runs and end of line",
                  {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 4, 5, 0, 1},
                  {5, 5, 5, 5, 2, 2, 3, 3, 1, 1, 1, 1}},
                 {"absolute run of odd length is padded",
                  {0, 3, 7, 8, 9, 0, 1, 10, 0, 1},
                  {-1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 9, 10}},
                 {"delta leaves the skipped pixels unset",
                  {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
                  {-1, -1, -1, -1, -1, -1, -1, 2, 1, -1, -1, -1}},
                 {"end of line after the last row, then end of bitmap",
                  {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 0, 1},
                  {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
                 {"end of bitmap ignores what follows",
                  {4, 1, 0, 1, 4, 2},
                  {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1}},
                 {"data ends without end of bitmap",
                  {4, 1, 0, 0, 2, 2},
                  {-1, -1, -1, -1, 2, 2, -1, -1, 1, 1, 1, 1}},
                 {"absolute run cut short by the end of the data",
                  {0, 4, 7, 8},
                  {-1, -1, -1, -1, -1, -1, -1, -1, 7, 8, -1, -1}},
                 {"no data at all", {}, std::vector<int>(12, -1)},
                 {"moves and runs may end exactly at the row end and past the top row",
                  {0, 2, 4, 1, 0, 0, 4, 9, 0, 2, 0, 1, 0, 1},
                  {9, 9, 9, 9, -1, -1, -1, -1, -1, -1, -1, -1}},
             });
}

// In {5, 0x12} the high nibble comes first, giving 1 2 1 2 1. Absolute runs pack two pixels to a
// byte and are padded to an even number of bytes: five pixels need three bytes and a pad, three
// need two and none. Getting the pad wrong would make the next pair start one byte off, which the
// {2, 0x45} after the three-pixel run would reveal.
TEST(BmpRleTest, FourBitRunsAlternateTheirTwoIndices) {
  CheckCases(
      true, 5, 2,
      {
          {"encoded runs alternate high and low nibble",
           {5, 0x12, 0, 0, 3, 0x34, 0, 1},
           {3, 4, 3, -1, -1, 1, 2, 1, 2, 1}},
          {"absolute run of five pixels takes three bytes and a pad",
           {0, 5, 0x12, 0x34, 0x50, 0x00, 0, 1},
           {-1, -1, -1, -1, -1, 1, 2, 3, 4, 5}},
          {"absolute run of three pixels takes two bytes and no pad",
           {0, 3, 0x12, 0x30, 2, 0x45, 0, 1},
           {-1, -1, -1, -1, -1, 1, 2, 3, 4, 5}},
          {"delta then a run", {0, 2, 3, 1, 2, 0x67, 0, 1}, {-1, -1, -1, 6, 7, -1, -1, -1, -1, -1}},
      });
}

TEST(BmpRleTest, RunsReachingOutsideTheImageAreRefused) {
  const struct {
    const char* Name;
    bool FourBit;
    std::vector<uint8_t> Data;
  } cases[] = {
      {"encoded run past the row end", false, {5, 1}},
      {"absolute run past the row end", false, {0, 5, 1, 2, 3, 4, 5, 0}},
      {"run past the row end after a move", false, {0, 2, 3, 0, 2, 1}},
      {"run above the top row", false, {4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 0, 1, 1}},
      {"delta past the row end", false, {0, 2, 5, 0}},
      {"delta above the top row", false, {0, 2, 0, 4}},
      {"four-bit run past the row end", true, {6, 0x12}},
      {"four-bit absolute run past the row end", true, {0, 6, 0x12, 0x34, 0x56, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Widths of 5 and 4 make the runs of 6 and 5 exactly one pixel too long. The move to column 3
    // followed by two pixels also ends at 5. A delta of 4 rows passes the top by one more than the
    // permitted resting place at row 3, and after three full rows a single further pixel is
    // refused.
    const TReadOutcome outcome = ReadOutcome(RleFile(c.FourBit, c.FourBit ? 5 : 4, 3, c.Data));
    EXPECT_EQ(outcome.Type, TypeName(typeid(EInvalidGraphic)));
    EXPECT_EQ(outcome.Message, "ビットマップ画像が無効です");
  }
}

}  // namespace
