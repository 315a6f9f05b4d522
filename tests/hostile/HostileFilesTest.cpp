// Files made to hurt the program, each given to the window's commands in a child process:
// what the window shows afterwards, and the peak memory it took. A damaged, cut-short or
// hollow file (sizes claimed far beyond its bytes) may cost at most 64 MiB plus four times
// its size; a row may allow more only for a picture that really holds its pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/Sanitizers.h"
#include "tests/hostile/ChildCost.h"
#include "tests/hostile/WindowSession.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/HandMadePng.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/SparseDataFile.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// Under the sanitizers the peak counts their shadow memory, not the program's; the
// outcomes are still checked there.
constexpr bool kPeakMeaningful = kResidentMemoryMeasurable;

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A data file of a note block and a picture block, each after the length it claims.
std::vector<uint8_t> DataFile(int32_t textLength, const std::vector<uint8_t>& text,
                              int32_t pictureLength, const std::vector<uint8_t>& picture) {
  return Joined({LittleEndian32(static_cast<uint32_t>(textLength)), text,
                 LittleEndian32(static_cast<uint32_t>(pictureLength)), picture});
}

// A BMP that claims width x height pixels but holds none of them, tailored by shape.
std::vector<uint8_t> HollowBmp(int32_t width, int32_t height, uint16_t bitCount,
                               const std::function<void(TBmpFixture&)>& shape = {}) {
  TBmpFixture bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.BitCount = bitCount;
  if (bitCount <= 8) bmp.Palette = {0x000000, 0xFFFFFF};
  if (shape) shape(bmp);
  return WriteBmp(bmp);
}

std::vector<uint8_t> WithPictureBlock(const std::vector<uint8_t>& picture) {
  return DataFile(2, {0xFF, 0xFE}, static_cast<int32_t>(picture.size()), picture);
}

// A note block of units CRs after the byte-order mark, and no picture.
std::vector<uint8_t> NoteOfCrs(int32_t units) {
  std::vector<uint8_t> note = {0xFF, 0xFE};
  for (int32_t i = 0; i < units; ++i) note.insert(note.end(), {0x0D, 0x00});
  return DataFile(static_cast<int32_t>(note.size()), note, 0, {});
}

// Shapes of a hollow BMP.
void CoreHeader(TBmpFixture& bmp) { bmp.InfoSize = 12; }
void EndsAtOnce(TBmpFixture& bmp) {
  bmp.Compression = 1;  // RLE8
  bmp.Pixels = {0, 1};  // end of bitmap
}
// A row of sixteen pixels, an end of line, then a jump to the last row.
void Rle4Runs(TBmpFixture& bmp) {
  bmp.Compression = 2;
  bmp.Pixels = {16, 0x01, 0, 0, 0, 2, 0, 255, 0, 2, 0, 255, 0, 1};
}
std::function<void(TBmpFixture&)> Masked(std::array<uint32_t, 4> masks, bool topDown = false) {
  return [masks, topDown](TBmpFixture& bmp) {
    bmp.Compression = 3;
    bmp.Masks = masks;
    bmp.MasksAfterHeader = 3;
    bmp.TopDown = topDown;
  };
}

std::vector<uint8_t> SmallBmp() {
  TBmpFixture bmp;
  bmp.Width = 2;
  bmp.Height = 2;
  bmp.Pixels = PackRows(2, 2, 24, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF});
  return WriteBmp(bmp);
}

const std::string kNewSquare = "picture 16384x16384, note 5";
const std::string kLoadedSquare = "picture 16384x16384, note 0";
const std::string kInvalidBitmap = "error: ビットマップ画像が無効です.";

constexpr int64_t kLargestPictureBytes = int64_t{16384} * 16384 * 4;

struct THostileFile {
  const char* Name;
  const char* FileName;  // "bug.bmp" or "aaa.dat"
  std::function<std::vector<uint8_t>()> Bytes;
  std::vector<int> Clicks;   // the buttons clicked in turn
  std::string Expected;      // what the window shows after the last click
  int64_t AllowedBytes = 0;  // beyond the hollow-file budget, for pixels really held
};

void PrintTo(const THostileFile& file, std::ostream* out) { *out << file.Name; }

const THostileFile kHostileFiles[] = {
    {"SmallPicture", "bug.bmp", SmallBmp, {1}, "picture 2x2, note 5"},
    // hollow pictures: the sizes their headers claim, and no pixels
    {"Hollow24Bit", "bug.bmp", [] { return HollowBmp(16384, 16384, 24); }, {1}, kNewSquare},
    {"HollowCoreHeader",
     "bug.bmp",
     [] { return HollowBmp(16384, 16384, 24, CoreHeader); },
     {1},
     kNewSquare},
    {"Hollow16BitMasks",
     "bug.bmp",
     [] {
       return HollowBmp(16384, 16384, 16, Masked({0xF800, 0x07E0, 0x001F, 0}));
     },
     {1},
     kNewSquare},
    {"Hollow32BitMasksTopDown",
     "bug.bmp",
     [] {
       return HollowBmp(16384, 16384, 32, Masked({0xFF0000, 0xFF00, 0xFF, 0}, true));
     },
     {1},
     kNewSquare},
    {"Hollow1BitWide",
     "bug.bmp",
     [] { return HollowBmp(32768, 8192, 1); },
     {1},
     "picture 32768x8192, note 5"},
    {"Rle8EndingAtOnce",
     "bug.bmp",
     [] { return HollowBmp(16384, 16384, 8, EndsAtOnce); },
     {1},
     kNewSquare},
    {"HollowPictureBlock",
     "aaa.dat",
     [] { return WithPictureBlock(HollowBmp(16384, 16384, 24)); },
     {3},
     kLoadedSquare},
    // pixels no run sets are transparent, so runs that claim a huge picture cost what
    // they hold
    {"Rle8PictureBlock",
     "aaa.dat",
     [] { return WithPictureBlock(HollowBmp(16384, 16384, 8, EndsAtOnce)); },
     {3},
     kLoadedSquare},
    {"Rle4PictureBlock",
     "aaa.dat",
     [] { return WithPictureBlock(HollowBmp(16384, 16384, 4, Rle4Runs)); },
     {3},
     kLoadedSquare},
    // pictures larger than a picture may be: refused before any pixel is decoded
    {"ColumnPastThePictureSide",
     "bug.bmp",
     [] { return HollowBmp(1, 268435456, 24); },
     {1},
     kInvalidBitmap},
    {"RowPastThePictureSideIsNeverSaved",
     "bug.bmp",
     [] { return HollowBmp(40000, 2000, 1); },
     {1, 2},
     "no picture, note 0"},
    {"TallTwoBitPictureBlock",
     "aaa.dat",
     [] { return WithPictureBlock(HollowBmp(14, 16777215, 2)); },
     {3},
     "picture with no image, note 0"},
    // a note of empty lines: held in proportion to its bytes, then refused by the text box
    {"NoteOfCarriageReturns",
     "aaa.dat",
     [] { return NoteOfCrs(4 << 20); },
     {3},
     "error: テキストがメモの容量を超えています."},
    {"NegativeNoteLength",
     "aaa.dat",
     [] { return DataFile(-1, {}, 0, {}); },
     {3},
     "error: ファイル \"<folder>/aaa.dat\" を読み込めません。ブロックの長さ -1 が負です."},
    {"LargestPng",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPng(false)); },
     {3},
     "picture 16384x16384, note 0",
     kLargestPictureBytes},
    {"LargestInterlacedPng",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPng(true)); },
     {3},
     "picture 16384x16384, note 0",
     kLargestPictureBytes},
    {"LargestPngWithGarbageData",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPngOfGarbage()); },
     {3},
     "picture with no image, note 0"},
    {"LargestPngWithAWrongCrc",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPngWithAWrongCrc()); },
     {3},
     "picture with no image, note 0"},
    // rows that inflate for half the picture before the stream is damaged, as a fuzzer
    // found them: refused before the picture is taken
    {"LargestPngDamagedHalfway",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPngDamagedHalfway(false)); },
     {3},
     "picture with no image, note 0"},
    {"LargestInterlacedPngDamagedHalfway",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPngDamagedHalfway(true)); },
     {3},
     "picture with no image, note 0"},
    // every row there and only the checksum wrong: refused, as libpng refuses it, before
    // the picture is taken
    {"LargestRgbaPngWithAWrongChecksum",
     "aaa.dat",
     [] { return WithPictureBlock(LargestRgbaPngWithAWrongAdler(8)); },
     {3},
     "picture with no image, note 0"},
    {"Largest16BitPngWithAWrongChecksum",
     "aaa.dat",
     [] { return WithPictureBlock(LargestRgbaPngWithAWrongAdler(16)); },
     {3},
     "picture with no image, note 0"},
    // every row there, and garbage only after the stream: the picture, as libpng gives it
    {"LargestPngWithGarbageAfterItsRows",
     "aaa.dat",
     [] { return WithPictureBlock(LargestPngThenGarbage()); },
     {3},
     "picture 16384x16384, note 0",
     kLargestPictureBytes},
    {"PngFollowedByFourGigabytesOfZeros",
     "aaa.dat",
     [] { return WithPictureBlock(SmallPngThenZeros(int64_t{4} << 30)); },
     {3},
     "picture 8x8, note 0"},
};

class HostileFileTest : public ::testing::TestWithParam<THostileFile> {};

TEST_P(HostileFileTest, ShowsItsOutcomeWithinItsMemoryBudget) {
  const THostileFile& file = GetParam();
  TTemporaryDirectory folder;
  const std::vector<uint8_t> bytes = file.Bytes();
  WriteFileBytes(folder / file.FileName, bytes);

  std::unique_ptr<TWindowSession> session;
  const TChildCost cost =
      RunMeasuredInChild([&] { session = std::make_unique<TWindowSession>(folder.Path()); },
                         [&] {
                           std::string shown;
                           for (const int button : file.Clicks) shown = session->Click(button);
                           return shown;
                         });

  std::string shown = cost.Outcome;
  const std::string folderName = folder.Path().string();
  for (size_t at = shown.find(folderName); at != std::string::npos; at = shown.find(folderName)) {
    shown.replace(at, folderName.size(), "<folder>");
  }
  EXPECT_EQ(shown, file.Expected);
  const int64_t budget = 64 * kMiB + 4 * static_cast<int64_t>(bytes.size()) + file.AllowedBytes;
  if (kPeakMeaningful) {
    EXPECT_LE(cost.PeakBytes, budget) << "peak " << cost.PeakBytes / kMiB << " MiB";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(kHostileFiles),
                         [](const auto& info) { return std::string(info.param.Name); });

// A file of 4 GiB whose blocks are mostly zeros: the note before them and the picture
// block that is no image are shown at the cost of the bytes that can show, and the save
// after the load writes that note back.
TEST(SparseFileTest, ADataFileEndingAt4GiBIsShownAtTheCostOfWhatCanShow) {
  TTemporaryDirectory folder;
  WriteFileBytes(folder / "bug.bmp", SmallBmp());
  WriteDataFileEndingAt4GiB(folder / "aaa.dat", u"テントウ虫");
  std::unique_ptr<TWindowSession> session;
  const TChildCost cost =
      RunMeasuredInChild([&] { session = std::make_unique<TWindowSession>(folder.Path()); },
                         [&] {
                           std::string shown;
                           for (const int button : {1, 3, 2}) {
                             shown += (shown.empty() ? "" : " | ") + session->Click(button);
                           }
                           return shown;
                         });
  EXPECT_EQ(cost.Outcome,
            "picture 2x2, note 5 | picture with no image, note 7 | picture with no image, note 0");
  if (kPeakMeaningful) {
    EXPECT_LE(cost.PeakBytes, 64 * kMiB) << "peak " << cost.PeakBytes / kMiB << " MiB";
  }
  EXPECT_EQ(LittleEndian32At(ReadFileBytes(folder / "aaa.dat"), 0), 2u + 2 * 7);
}

}  // namespace
