// Saves and loads under a progress: done in full they report to the end; a save cancelled
// before it starts or while the picture is encoded throws ECancelled and leaves the old
// file byte for byte with nothing beside it, and a load cancelled leaves no image.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datafile/DataFile.h"
#include "datafile/DataFileBlocks.h"
#include "framework/DirectoryLock.h"
#include "system/Progress.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

const std::string kLockFile = std::filesystem::path(LockFileOf("aaa.dat")).filename().string();

// 64 MiB of pixels no compressor shrinks: many parts to encode, which take far longer
// than a cancel takes to come.
TPictureBytes NoisePicture(uint32_t side) {
  return {side, side, NoiseBytes(size_t{side} * side * 4)};
}

enum class TWhen { Before, Past };

// Cancels progress before the work, or from another thread as soon as its fraction is
// past the given one, for the object's lifetime.
class TCanceller {
 public:
  TCanceller(TProgress& progress, TWhen when, double past) {
    if (when == TWhen::Before) progress.Cancel();
    if (when != TWhen::Past) return;
    FWatcher = std::jthread([&progress, past](std::stop_token stop) {
      while (!stop.stop_requested() && progress.Fraction() <= past) std::this_thread::yield();
      progress.Cancel();
    });
  }

 private:
  std::jthread FWatcher;
};

class DataFileCancelTest : public TGdiplusTest {
 protected:
  TTemporaryDirectory FDirectory;
  std::string FName = FDirectory / "aaa.dat";
};

TEST_F(DataFileCancelTest, ACancelledSaveKeepsTheOldFileAndLeavesNothingElse) {
  const GpBitmapPtr picture = MakePicture(NoisePicture(4096));
  const std::vector<uint8_t> old = {0x02, 0, 0, 0, 0xFF, 0xFE, 0, 0, 0, 0};
  const struct {
    const char* Name;
    TWhen When;
  } cases[] = {{"before it starts", TWhen::Before}, {"while it encodes", TWhen::Past}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(FName, old);
    TProgress progress;
    {
      const TCanceller canceller(progress, c.When, 0);
      EXPECT_THROW(SaveDataFile(FName, picture.get(), u"note", progress), ECancelled);
    }
    // Stopped inside the encoding, not after it.
    EXPECT_LT(progress.Fraction(), 0.9);
    EXPECT_EQ(ReadFileBytes(FName), old);
    std::vector<std::string> entries = FDirectory.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{kLockFile, "aaa.dat"}));
  }
}

TEST_F(DataFileCancelTest, ASaveAndALoadInFullReportToTheEnd) {
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  TProgress saving;
  ASSERT_GT(SaveDataFile(FName, picture.get(), u"note", saving), 0);
  EXPECT_DOUBLE_EQ(saving.Fraction(), 1);
  TProgress loading;
  GpBitmapPtr slot;
  std::u16string note;
  bool found = false;
  ASSERT_GT(LoadDataFile(FName, slot, note, found, loading), 0);
  EXPECT_TRUE(found);
  EXPECT_DOUBLE_EQ(loading.Fraction(), 1);
  EXPECT_EQ(ReadPicture(slot.get()), SamplePicture());
}

TEST_F(DataFileCancelTest, ACancelledLoadLeavesAPictureWithNoImage) {
  // The decoders' own cancel points are the picture operations' (CancelledOperationsTest).
  const GpBitmapPtr saved = MakePicture(NoisePicture(256));
  ASSERT_GT(SaveDataFile(FName, saved.get(), u"note"), 0);
  GpBitmapPtr slot = MakePicture(SamplePicture());
  std::u16string note;
  TProgress progress;
  progress.Cancel();
  bool found = false;
  LoadDataFile(FName, slot, note, found, progress);
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(HoldsImage(slot.get()));
}

}  // namespace
