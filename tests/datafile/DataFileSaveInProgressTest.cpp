// A save under way in another process: what a kill at that moment leaves behind, and what
// a second picnote's save or load meets meanwhile. The other process is stopped inside a
// write of its save, so each case happens at a known point without sleeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datafile/DataFile.h"
#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "tests/datafile/DataFileBytes.h"
#include "tests/framework/ChildPausedInWrite.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// The folder's lock file that every save and load there takes, and leaves in place.
const std::string kLockFile = std::filesystem::path(LockFileOf("aaa.dat")).filename().string();

using Names = std::vector<std::string>;

// The save stops inside its picture block, well after the file was created.
constexpr rlim_t kPauseAfterBytes = 4096;

// Pixels that do not compress, so the PNG runs far past the pause.
TPictureBytes NoisePicture() {
  TPictureBytes picture{96, 96, {}};
  uint32_t state = 12345;
  picture.Pixels.resize(size_t{picture.Width} * picture.Height * 4);
  for (uint8_t& byte : picture.Pixels) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return picture;
}

class DataFileSaveInProgressTest : public TGdiplusTest {
 protected:
  void SetUp() override {
    TGdiplusTest::SetUp();
    FPicture = MakePicture(NoisePicture());
    ASSERT_NE(FPicture, nullptr);
  }

  // A child saving the picture, stopped in mid-write. Its save then fails with the write
  // error (exit code 0) when resumed.
  std::unique_ptr<TChildPausedInWrite> StartPausedSave() {
    const std::string expected = FileWriteErrorMessage(FName, EFBIG);
    return std::make_unique<TChildPausedInWrite>(kPauseAfterBytes, [this, expected] {
      try {
        SaveDataFile(FName, FPicture.get(), u"from the other picnote");
      } catch (const EWriteError& error) {
        return error.Message() == expected ? 0 : 2;
      }
      return 1;
    });
  }

  TTemporaryDirectory FDirectory;
  std::string FName = FDirectory / "aaa.dat";
  const Bytes FOld = {0x02, 0, 0, 0, 0xFF, 0xFE, 0, 0, 0, 0};
  GpBitmapPtr FPicture;
};

TEST_F(DataFileSaveInProgressTest, AKillDuringTheSaveLeavesOnlyTheOldFileWhole) {
  if (!FDirectory.MakesUnnamedFiles()) {
    GTEST_SKIP() << "this file system has no unnamed files; a kill leaves the named temporary";
  }
  for (const bool oldFile : {true, false}) {
    if (oldFile) WriteFileBytes(FName, FOld);
    {
      const auto child = StartPausedSave();
      ASSERT_TRUE(child->WaitUntilPaused()) << oldFile;
      EXPECT_EQ(child->Kill(), 128 + SIGKILL) << oldFile;
    }
    EXPECT_EQ(FDirectory.Entries(), oldFile ? (Names{kLockFile, "aaa.dat"}) : Names{kLockFile})
        << oldFile;
    if (oldFile) {
      EXPECT_EQ(ReadFileBytes(FName), FOld);
    }
    // The killed save's lock went with it.
    EXPECT_GT(SaveDataFile(FName, FPicture.get(), u"after"), 0) << oldFile;
    std::filesystem::remove(FName);
  }
}

TEST_F(DataFileSaveInProgressTest, ASecondSaveOrLoadMeanwhileWaitsThenIsRefusedAndLosesNothing) {
  // With no old file there is no inode to lock: the two saves must still meet.
  for (const bool oldFile : {true, false}) {
    if (oldFile) WriteFileBytes(FName, FOld);
    const auto child = StartPausedSave();
    ASSERT_TRUE(child->WaitUntilPaused()) << oldFile;

    try {
      SaveDataFile(FName, FPicture.get(), u"second");
      ADD_FAILURE() << "a second save ran beside the first, old file " << oldFile;
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), FileCreateErrorMessage(FName, kFileInUseReason)) << oldFile;
    }
    GpBitmapPtr slot;
    std::u16string text = u"kept";
    if (oldFile) {
      try {
        LoadDataFile(FName, slot, text);
        ADD_FAILURE() << "a load read a file being saved";
      } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), FileOpenErrorMessage(FName, kFileInUseReason));
      }
    } else {
      EXPECT_EQ(LoadDataFile(FName, slot, text), 0);  // nothing saved yet
    }
    EXPECT_EQ(text, u"kept") << oldFile;

    EXPECT_EQ(child->Resume(), 0) << oldFile;
    EXPECT_EQ(FDirectory.Entries(), oldFile ? (Names{kLockFile, "aaa.dat"}) : Names{kLockFile})
        << oldFile;
    if (oldFile) {
      EXPECT_EQ(ReadFileBytes(FName), FOld);
    }
    // Once the first save has ended, the second goes through.
    const int32_t saved = SaveDataFile(FName, FPicture.get(), u"second");
    EXPECT_GT(saved, 0) << oldFile;
    EXPECT_EQ(LoadDataFile(FName, slot, text), saved) << oldFile;
    EXPECT_EQ(text, u"second\r\n") << oldFile;
    std::filesystem::remove(FName);
  }
}

TEST_F(DataFileSaveInProgressTest, TheNextSaveClearsWhatAKilledSaveLeft) {
  // A save killed between naming its temporary and the rename (or using the named
  // fallback) leaves such a file; the next save, holding the lock, knows it is no one's.
  const struct {
    std::string name;
    bool leftover;
  } cases[] = {
      {".picnote-0123456789abcdef.tmp", true},
      {".picnote-0123456789ABCDEF.tmp", false},  // not a name a save makes
      {".picnote-0123456789abcde.tmp", false},
      {".picnote-0123456789abcdef.tmp~", false},
      {"picnote-0123456789abcdef.tmp", false},
      {"notes.txt", false},
  };
  for (const auto& c : cases) WriteFileBytes(FDirectory / c.name, FOld);
  std::filesystem::create_directory(FDirectory / ".picnote-fedcba9876543210.tmp");
  std::filesystem::create_symlink("notes.txt", FDirectory / ".picnote-00000000000000ff.tmp");
  // Another user's is theirs to clear: this user's lock does not keep their saves out.
  const std::string others = ".picnote-1111111111111111.tmp";
  WriteFileBytes(FDirectory / others, FOld);
  const bool othersIsOthers = chown((FDirectory / others).c_str(), 4242, 4242) == 0;

  ASSERT_GT(SaveDataFile(FName, FPicture.get(), u"note"), 0);
  Names expected = {kLockFile, "aaa.dat", ".picnote-fedcba9876543210.tmp",
                    ".picnote-00000000000000ff.tmp"};
  if (othersIsOthers) expected.push_back(others);
  for (const auto& c : cases) {
    if (!c.leftover) expected.push_back(c.name);
  }
  Names entries = FDirectory.Entries();
  std::sort(entries.begin(), entries.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

}  // namespace
