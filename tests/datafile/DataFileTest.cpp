/*
 * Exercises SaveDataFile and LoadDataFile on real files in a temporary folder. The layout pinned
 * down is a four-byte little-endian length, a UTF-16 text block of that length, a second length,
 * then the picture's bytes. Some tests save and inspect the bytes, others write bytes by hand and
 * load them, so neither direction is judged only by the other. A success gives a positive byte
 * count, no picture or no file gives 0, and a failed lookup must throw EFOpenError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datafile/DataFile.h"
#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "tests/datafile/DataFileBytes.h"
#include "tests/framework/ChildProcess.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// The folder's lock file that every save and load there takes, and leaves in place.
const std::string kLockFile = std::filesystem::path(LockFileOf("aaa.dat")).filename().string();

using Names = std::vector<std::string>;

const Bytes kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

class DataFileTest : public TGdiplusTest {
 protected:
  TTemporaryDirectory FDirectory;
  std::string FName = FDirectory / "aaa.dat";
};

TEST_F(DataFileTest, SavesTheNoteTentouMushiAsTheDocumentedBytes) {
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  ASSERT_NE(picture, nullptr);
  const int32_t result = SaveDataFile(FName, picture.get(), u"テントウ虫");

  const Bytes file = ReadFileBytes(FName);
  ASSERT_GE(file.size(), 32u);
  // 0x10 is a text block of 16 bytes: 2 for the byte-order mark, 5 characters of 2 bytes each, and
  // 4 for the CR LF that the save adds to an unfinished line.
  const Bytes head = {0x10, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0xC6, 0x30, 0xF3, 0x30,
                      0xC8, 0x30, 0xA6, 0x30, 0x6B, 0x86, 0x0D, 0x00, 0x0A, 0x00};
  EXPECT_EQ(Slice(file, 0, 20), head);
  // The second length sits at 4 + 16 = 20, so the picture starts at 24 and must run exactly to the
  // end of the file.
  const int32_t pictureLength = LengthAt(file, 20);
  EXPECT_EQ(Slice(file, 24, 8), kPngSignature);
  EXPECT_EQ(file.size(), 24u + static_cast<uint32_t>(pictureLength));
  EXPECT_EQ(result, 24 + pictureLength);
  EXPECT_EQ(FDirectory.Entries(), (Names{kLockFile, "aaa.dat"}));  // no temporary left behind
}

TEST_F(DataFileTest, NormalisesTheNoteOnSaveAndLoad) {
  // A case with a note is saved and must write the block; one without is a block
  // written by hand. Both are loaded and must give the text.
  const struct {
    const char* name;
    // nullopt picks the hand-written path; an empty string is still a note and is saved, giving a
    // block of the mark alone.
    std::optional<std::u16string> note;
    Bytes block;
    std::u16string loaded;
  } cases[] = {
      {"empty note", u"", {0xFF, 0xFE}, u""},
      {"lone CR",
       u"a\rb",
       {0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 'b', 0, 0x0D, 0, 0x0A, 0},
       u"a\r\nb\r\n"},
      {"lone LF",
       u"a\nb",
       {0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 'b', 0, 0x0D, 0, 0x0A, 0},
       u"a\r\nb\r\n"},
      {"final CR LF opens no line", u"a\r\n", {0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0}, u"a\r\n"},
      {"CR LF alone", u"\r\n", {0xFF, 0xFE, 0x0D, 0, 0x0A, 0}, u"\r\n"},
      {"NUL ends the text",
       std::u16string(u"a\0b", 3),
       {0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0},
       u"a\r\n"},
      {"no byte-order mark", std::nullopt, {'a', 0, 0x0A, 0, 'b', 0}, u"a\r\nb\r\n"},
      {"odd final byte", std::nullopt, {0xFF, 0xFE, 'a', 0, 'b'}, u"a\r\n"},
      {"unnormalised block", std::nullopt, {0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0D, 0}, u"a\r\n\r\n"},
      {"NUL in a block", std::nullopt, {0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}, u"a\r\n"},
  };
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  for (const auto& c : cases) {
    if (c.note) {
      ASSERT_GT(SaveDataFile(FName, picture.get(), *c.note), 0) << c.name;
      EXPECT_EQ(TextBlockOf(ReadFileBytes(FName)), c.block) << c.name;
    } else {
      // The picture length of 0 ends the file, and the load must still succeed and give the text.
      WriteFileBytes(FName, Join({LengthField(static_cast<uint32_t>(c.block.size())), c.block,
                                  LengthField(0)}));
    }
    GpBitmapPtr slot;
    // Starting from other text shows that a load replaces it, which matters for the empty note,
    // where an untouched empty string would pass.
    std::u16string text = u"before";
    EXPECT_GT(LoadDataFile(FName, slot, text), 0) << c.name;
    EXPECT_EQ(text, c.loaded) << c.name;
  }
}

TEST_F(DataFileTest, GivesBackTheSamePixelsAndASecondSaveWritesTheSameTextBlock) {
  const TPictureBytes original = SamplePicture();
  const GpBitmapPtr picture = MakePicture(original);
  const int32_t saved = SaveDataFile(FName, picture.get(), u"一行目\r二行目\n");
  const Bytes first = ReadFileBytes(FName);

  // The slot starts with a different one-pixel picture, so the pixel check below proves that it
  // was replaced.
  GpBitmapPtr slot = MakePicture({1, 1, {1, 2, 3, 4}});
  std::u16string text;
  EXPECT_EQ(LoadDataFile(FName, slot, text), saved);
  EXPECT_EQ(text, u"一行目\r\n二行目\r\n");
  EXPECT_EQ(ReadPicture(slot.get()), original);

  const std::string second = FDirectory / "second.dat";
  // The loaded text already ends in CR LF, so saving it again must add no further line.
  ASSERT_GT(SaveDataFile(second, slot.get(), text), 0);
  EXPECT_EQ(TextBlockOf(ReadFileBytes(second)), TextBlockOf(first));
}

TEST_F(DataFileTest, APictureWithNoImageIsSavedAsAnEmptyPictureBlock) {
  // Three bytes that are no picture: the load still counts 4 + 2 + 4 + 3 = 13 bytes and fills the
  // slot with a picture object that holds no image.
  WriteFileBytes(FName, Join({LengthField(2), {0xFF, 0xFE}, LengthField(3), {'x', 'y', 'z'}}));
  GpBitmapPtr slot;
  std::u16string text;
  ASSERT_EQ(LoadDataFile(FName, slot, text), 13);
  ASSERT_NE(slot, nullptr);
  ASSERT_FALSE(HoldsImage(slot.get()));

  // 4 + 8 + 4 = 16: the picture's length is written as 0 and nothing follows it.
  EXPECT_EQ(SaveDataFile(FName, slot.get(), u"a"), 16);
  EXPECT_EQ(ReadFileBytes(FName),
            Join({LengthField(8), {0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0}, LengthField(0)}));
}

TEST_F(DataFileTest, WithoutAPictureASaveDoesNothing) {
  EXPECT_EQ(SaveDataFile(FName, nullptr, u"note"), 0);
  // Not even the lock file may appear when there is no picture to save.
  EXPECT_TRUE(FDirectory.Entries().empty());

  const Bytes old = {1, 2, 3};
  WriteFileBytes(FName, old);
  // Equal bytes alone would not rule out a rewrite of the same contents, hence the time.
  const auto modified = std::filesystem::last_write_time(FName);
  EXPECT_EQ(SaveDataFile(FName, nullptr, u"note"), 0);
  EXPECT_EQ(ReadFileBytes(FName), old);
  EXPECT_EQ(std::filesystem::last_write_time(FName), modified);
  EXPECT_EQ(FDirectory.Entries(), Names{"aaa.dat"});
}

TEST_F(DataFileTest, AMissingFileLeavesSlotAndTextAlone) {
  // A link to nothing and a folder count as missing just as an absent name does: 0 and no
  // exception.
  std::filesystem::create_symlink(FDirectory / "nowhere", FDirectory / "dangling");
  std::filesystem::create_directory(FDirectory / "folder");
  for (const char* name : {"absent.dat", "dangling", "folder"}) {
    GpBitmapPtr slot = MakePicture(SamplePicture());
    GpBitmap* const held = slot.get();
    std::u16string text = u"kept";
    EXPECT_EQ(LoadDataFile(FDirectory / name, slot, text), 0) << name;
    EXPECT_EQ(slot.get(), held) << name;
    EXPECT_EQ(ReadPicture(slot.get()), SamplePicture()) << name;
    EXPECT_EQ(text, u"kept") << name;
  }
}

TEST_F(DataFileTest, ANameThatCannotBeLookedUpIsAnOpenErrorNotAMissingFile) {
  // A loop of links, for any user.
  std::filesystem::create_symlink("aaa.dat", FName);
  GpBitmapPtr slot;
  std::u16string text;
  try {
    LoadDataFile(FName, slot, text);
    ADD_FAILURE() << "a loop of links was taken for a missing file";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), FileOpenErrorMessage(FName, ELOOP));
  }
  std::filesystem::remove(FName);
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root, to act as the user nobody";

  // A folder that its user may not search, however else they may use it.
  const passwd* nobody = getpwnam("nobody");
  WriteFileBytes(FName, Join({LengthField(2), {0xFF, 0xFE}, LengthField(0)}));
  // File and folder both go to nobody, so the owner bits of the modes below decide; none of the
  // three has the execute bit that a lookup in a folder needs.
  ASSERT_EQ(chown(FName.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chown(FDirectory.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  for (const mode_t mode : {0666, 0222, 0444}) {
    ASSERT_EQ(chmod(FDirectory.Path().c_str(), mode), 0);
    // The child answers 0 for the right error, 2 for an open error with another message and 1 when
    // no open error was thrown.
    EXPECT_EQ(RunAsNobody([&] {
                GpBitmapPtr childSlot;
                std::u16string childText;
                try {
                  LoadDataFile(FName, childSlot, childText);
                } catch (const EFOpenError& error) {
                  return error.Message() == FileOpenErrorMessage(FName, EACCES) ? 0 : 2;
                }
                return 1;
              }),
              0)
        << std::oct << mode;
  }
  chmod(FDirectory.Path().c_str(), 0700);
}

TEST_F(DataFileTest, ALinkIsFollowedToTheDataFile) {
  const GpBitmapPtr picture = MakePicture(SamplePicture());
  const int32_t saved = SaveDataFile(FName, picture.get(), u"linked");
  std::filesystem::create_symlink(FName, FDirectory / "link.dat");
  GpBitmapPtr slot;
  std::u16string text;
  // The count must be that of the data file, not of the link.
  EXPECT_EQ(LoadDataFile(FDirectory / "link.dat", slot, text), saved);
  EXPECT_EQ(text, u"linked\r\n");
  EXPECT_EQ(ReadPicture(slot.get()), SamplePicture());
}

}  // namespace
