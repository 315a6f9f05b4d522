/*
 * Makes SaveDataFile fail while creating, writing, replacing and encoding, and checks what the
 * caller is told and what is left on disk. The file tests work in a temporary folder, provoke a
 * real failure there, and compare the exception's type and full message. They then read the folder
 * back: the old content must be unchanged and no temporary file may remain beside it. The limit on
 * a block's length is tested by calling CheckedBlockLength directly, which needs no huge file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "datafile/DataFile.h"
#include "datafile/DataFileBlocks.h"
#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "tests/datafile/DataFileBytes.h"
#include "tests/framework/FileSizeLimit.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// The folder's lock file that every save and load there takes, and leaves in place.
const std::string kLockFile = std::filesystem::path(LockFileOf("aaa.dat")).filename().string();

using Names = std::vector<std::string>;

class DataFileSaveFailureTest : public TGdiplusTest {
 protected:
  TTemporaryDirectory FDirectory;
  // Built from FDirectory, so it has to be declared after it: members are initialised in order of
  // declaration.
  std::string FName = FDirectory / "aaa.dat";
  // The smallest whole data file: a text length of 2, the byte order mark FF FE as the text block,
  // and a picture length of 0.
  const Bytes FOld = {0x02, 0, 0, 0, 0xFF, 0xFE, 0, 0, 0, 0};
};

TEST_F(DataFileSaveFailureTest, AFileThatCannotBeCreatedIsReportedByItsOwnName) {
  // A regular file used as a folder in the first case, which fails with "Not a directory" whatever
  // the user's rights.
  WriteFileBytes(FDirectory / "plain", {'x'});
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {FDirectory / "plain/aaa.dat", "Not a directory"},
      {FDirectory / "absent/aaa.dat", "No such file or directory"},
  };
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  for (const auto& c : cases) {
    try {
      SaveDataFile(c.name, picture.get(), u"note");
      ADD_FAILURE() << c.name << " was saved";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "ファイル \"" + c.name + "\" を作成できません。" + c.reason);
    }
  }
  // Not even a lock file appears: it belongs in the data file's own folder, and neither case has
  // one.
  EXPECT_EQ(FDirectory.Entries(), Names{"plain"});
}

// Pixels no compressor can shrink, so that the picture's PNG is about as long as its
// pixels.
TPictureBytes NoisePicture(uint32_t width, uint32_t height) {
  // Widening width first keeps the product out of 32 bits, where a side of 32768 would already
  // wrap to 0.
  return {width, height, NoiseBytes(size_t{width} * height * 4)};
}

TEST_F(DataFileSaveFailureTest, AWriteFailingPartWayKeepsTheOldFileAndReportsIt) {
  const std::string expected = "ファイル \"" + FName + "\" に書き込めません。File too large";
  const GpBitmapPtr sample = MakePicture(SamplePicture());
  // 4 MiB of pixels: several bands, compressed on several threads while the first are
  // written, so that the write fails with the pipeline running.
  const GpBitmapPtr large = MakePicture(NoisePicture(1024, 1024));
  // The five-character note makes a text block of 16 bytes, mark and line end included, at 4 to
  // 19. The picture's length follows at 20 and its PNG starts at 24. A limit of 10 therefore cuts
  // the text and 30 the PNG's first bytes, while 2 MiB is about half of the large picture.
  const struct {
    const char* Name;
    GpBitmap* Picture;
    rlim_t Limit;
  } cases[] = {
      {"inside the text block", sample.get(), 10},
      {"inside the picture block", sample.get(), 30},
      {"in a later band of a large picture", large.get(), rlim_t{2} << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(FName, FOld);
    // Exit codes: 0 the expected error, 1 a length was returned, 2 another message.
    const int outcome = RunWithFileSizeLimit(c.Limit, [&] {
      try {
        SaveDataFile(FName, c.Picture, u"テントウ虫");
      } catch (const EWriteError& error) {
        return error.Message() == expected ? 0 : 2;
      }
      return 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadFileBytes(FName), FOld);
    // The lock file stays by design; any further name would be a temporary the failed save left
    // behind.
    EXPECT_EQ(FDirectory.Entries(), (Names{kLockFile, "aaa.dat"}));
  }
}

TEST_F(DataFileSaveFailureTest, AFileThatCannotBeReplacedKeepsItsPlace) {
  // A directory of the data file's name cannot be replaced, even by root.
  std::filesystem::create_directory(FName);
  // Gives the directory content, so that the last check can show it was neither emptied nor
  // swapped for a file.
  WriteFileBytes(FDirectory / "aaa.dat/inside", FOld);
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  try {
    SaveDataFile(FName, picture.get(), u"note");
    FAIL() << "a directory was replaced";
  } catch (const EFCreateError& error) {
    // The refusal arrives as EFCreateError with the reason for EISDIR, not as the EWriteError of a
    // failed write.
    EXPECT_EQ(error.Message(), FileCreateErrorMessage(FName, EISDIR));
  }
  EXPECT_EQ(FDirectory.Entries(), (Names{kLockFile, "aaa.dat"}));
  EXPECT_EQ(ReadFileBytes(FDirectory / "aaa.dat/inside"), FOld);
}

TEST_F(DataFileSaveFailureTest, APictureThatFailsToEncodeEndsTheSaveAndKeepsTheOldFile) {
  // A locked picture cannot be encoded; saving the note alone would lose the picture.
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(GdipGetImageWidth(picture.get(), &width), GpStatus::Ok);
  ASSERT_EQ(GdipGetImageHeight(picture.get(), &height), GpStatus::Ok);
  const GpRect whole{0, 0, static_cast<int>(width), static_cast<int>(height)};
  BitmapData locked;
  // The lock must be held over the whole save, so the unlock comes only after the try block.
  ASSERT_EQ(
      GdipBitmapLockBits(picture.get(), &whole, ImageLockModeRead, PixelFormat32bppARGB, &locked),
      GpStatus::Ok);
  WriteFileBytes(FName, FOld);
  try {
    SaveDataFile(FName, picture.get(), u"note");
    // ADD_FAILURE lets the test run on to the unlock; FAIL would return at once and leave the
    // picture locked.
    ADD_FAILURE() << "a note was saved without its picture";
  } catch (const EWriteError& error) {
    EXPECT_EQ(error.Message(),
              "ファイル \"" + FName + "\" に書き込めません。画像を PNG に変換できません");
  }
  GdipBitmapUnlockBits(picture.get(), &locked);
  EXPECT_EQ(ReadFileBytes(FName), FOld);
  EXPECT_EQ(FDirectory.Entries(), (Names{kLockFile, "aaa.dat"}));
}

TEST(BlockLengthTest, ABlockBeyondTheSigned32BitFieldIsRefused) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The largest signed 32-bit value is itself still allowed, and an accepted size comes back
  // unchanged.
  for (const int64_t size : {int64_t{0}, int64_t{16}, kMax}) {
    EXPECT_EQ(CheckedBlockLength(size, "/d/aaa.dat"), size);
  }
  // Both sizes would be misread if cut to 32 bits: kMax + 1 would turn into -2147483648, which a
  // load rejects as negative, and 2^32 into 0, an empty block. The sum is done in int64_t, so it
  // does not overflow here.
  const struct {
    int64_t size;
    std::string message;
  } refused[] = {
      {kMax + 1,
       "ファイル \"/d/aaa.dat\" に書き込めません。ブロックの長さ 2147483648 バイトは上限の "
       "2147483647 バイトを超えています"},
      {int64_t{1} << 32,
       "ファイル \"/d/aaa.dat\" に書き込めません。ブロックの長さ 4294967296 バイトは上限の "
       "2147483647 バイトを超えています"},
  };
  for (const auto& c : refused) {
    try {
      CheckedBlockLength(c.size, "/d/aaa.dat");
      ADD_FAILURE() << c.size << " was accepted";
    } catch (const EWriteError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

}  // namespace
