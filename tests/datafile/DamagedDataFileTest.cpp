#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "datafile/DataFile.h"
#include "framework/Errors.h"
#include "framework/FileStream.h"
#include "framework/Messages.h"
#include "tests/datafile/DataFileBytes.h"
#include "tests/framework/ChildProcess.h"
#include "tests/framework/NonRegularFiles.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/SparseDataFile.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

class DamagedDataFileTest : public TGdiplusTest {
 protected:
  // A sound file with the note "a" and the sample picture: 8-byte text block at 4..11,
  // picture length at 12, the PNG from 16 on.
  Bytes SoundFile() {
    const GpBitmapPtr picture = MakePicture(SamplePicture());
    const std::string name = FDirectory / "sound.dat";
    EXPECT_GT(SaveDataFile(name, picture.get(), u"a"), 0);
    return ReadFileBytes(name);
  }

  TTemporaryDirectory FDirectory;
  std::string FName = FDirectory / "aaa.dat";
};

TEST_F(DamagedDataFileTest, ReadsWhatTheFileHoldsAndTakesTheRestAsZeroBytes) {
  const Bytes sound = SoundFile();
  const Bytes textBlock = TextBlockOf(sound);  // FF FE 'a' 0 CR 0 LF 0
  const Bytes png = Slice(sound, 16, sound.size() - 16);
  const TPictureBytes none;
  const struct {
    const char* name;
    Bytes file;
    // Counts the bytes really taken from the file, not what its length fields claim: 4 + 4 = 8 for
    // the block of 10 cut after four bytes, 4 + 8 + 1 = 13 with one byte of the picture length.
    // Bytes past the picture block are left out, so the xyz case gives the size of the sound file.
    int32_t result;
    std::u16string text;
    TPictureBytes picture;
  } cases[] = {
      {"empty file", {}, 0, u"", none},
      {"text length cut short", {0x02, 0x00}, 2, u"", none},
      {"text block cut short", Join({LengthField(10), {0xFF, 0xFE, 'a', 0}}), 8, u"a\r\n", none},
      // the missing byte after 'b' is zero, so 'b' is a whole unit
      {"text block cut in a unit", Join({LengthField(10), {0xFF, 0xFE, 'a', 0, 'b'}}), 9, u"ab\r\n",
       none},
      {"huge text length", Join({LengthField(0x7FFFFFFF), textBlock}), 12, u"a\r\n", none},
      {"picture length cut short", Join({LengthField(8), textBlock, {0x01}}), 13, u"a\r\n", none},
      // cut in the middle of the image data, not in the chunks that follow it
      {"picture block cut short", Slice(sound, 0, 16 + png.size() / 2),
       static_cast<int32_t>(16 + png.size() / 2), u"a\r\n", none},
      {"huge picture length", Join({LengthField(8), textBlock, LengthField(0x7FFFFFFF), png}),
       static_cast<int32_t>(sound.size()), u"a\r\n", SamplePicture()},
      {"picture block not an image",
       Join({LengthField(8), textBlock, LengthField(4), {'a', 'b', 'c', 'd'}}), 20, u"a\r\n", none},
      {"bytes after the picture block", Join({sound, {'x', 'y', 'z'}}),
       static_cast<int32_t>(sound.size()), u"a\r\n", SamplePicture()},
  };
  for (const auto& c : cases) {
    WriteFileBytes(FName, c.file);
    // This one-pixel picture must be gone even when nothing decodes: ReadPicture then has to give
    // the empty result.
    GpBitmapPtr slot = MakePicture({1, 1, {9, 9, 9, 9}});
    std::u16string text = u"before";
    EXPECT_EQ(LoadDataFile(FName, slot, text), c.result) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_NE(slot, nullptr) << c.name;  // a picture, holding no image when not decoded
    EXPECT_EQ(ReadPicture(slot.get()), c.picture) << c.name;
  }
}

// The position's low 32 bits are 0 for a file that ends at 4 GiB, so only the flag tells
// it from a missing file. Its zeros are a sparse file's hole, passed over unread.
TEST_F(DamagedDataFileTest, AFileEndingAt4GiBIsFoundThoughItsResultIsZero) {
  WriteDataFileEndingAt4GiB(FName, u"a");
  const struct {
    const char* name;
    std::string file;
    bool found;
    std::u16string text;
  } cases[] = {
      {"ending at 4 GiB", FName, true, u"a\r\n"},
      {"missing", FDirectory / "missing.dat", false, u"before"},
  };
  for (const auto& c : cases) {
    GpBitmapPtr slot = MakePicture(SamplePicture());
    std::u16string text = u"before";
    bool found = !c.found;
    EXPECT_EQ(LoadDataFile(c.file, slot, text, found), 0) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    // the loaded picture block holds no image; a missing file keeps the old picture
    EXPECT_EQ(ReadPicture(slot.get()), c.found ? TPictureBytes{} : SamplePicture()) << c.name;
  }
}

TEST_F(DamagedDataFileTest, ANegativeLengthEndsTheLoadNamingTheFile) {
  const Bytes textBlock = TextBlockOf(SoundFile());
  const struct {
    const char* name;
    Bytes file;
    // The length is read as signed: 0xFFFFFFFF is -1 and 0x80000000 is -2147483648, so both are
    // refused, where 0x7FFFFFFF in the test above merely runs into the end of the file.
    std::string message;
    std::u16string text;  // the note is read before the picture length
  } cases[] = {
      {"text", Join({LengthField(0xFFFFFFFF), textBlock}),
       "ファイル \"" + FName + "\" を読み込めません。ブロックの長さ -1 が負です", u"before"},
      {"picture", Join({LengthField(8), textBlock, LengthField(0x80000000)}),
       "ファイル \"" + FName + "\" を読み込めません。ブロックの長さ -2147483648 が負です",
       u"a\r\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(FName, c.file);
    GpBitmapPtr slot = MakePicture(SamplePicture());
    std::u16string text = u"before";
    try {
      LoadDataFile(FName, slot, text);
      ADD_FAILURE() << c.name << ": a negative length was accepted";
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), c.message) << c.name;
    }
    EXPECT_EQ(slot, nullptr) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST_F(DamagedDataFileTest, AFileThatCannotBeOpenedEndsTheLoadWithTheSlotEmptied) {
  // A FIFO is found, and then refused by the open.
  ASSERT_EQ(mkfifo(FName.c_str(), 0600), 0);
  GpBitmapPtr slot = MakePicture(SamplePicture());
  std::u16string text = u"kept";
  try {
    LoadDataFile(FName, slot, text);
    FAIL() << "a FIFO was read";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), FileOpenErrorMessage(FName, kNotARegularFileReason));
  }
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(text, u"kept");
}

TEST_F(DamagedDataFileTest, ANameThatIsNotARegularFileEndsTheLoadAtOnce) {
  for (const TSpecialFile kind : kSpecialFiles) {
    TTemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    MakeSpecialFile(kind, name);
    GpBitmapPtr slot = MakePicture(SamplePicture());
    std::u16string text = u"kept";
    // Run in a child, which a load that blocks would hang until the watchdog ends it.
    const int outcome =
        ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(name, kNotARegularFileReason), [&] {
          try {
            LoadDataFile(name, slot, text);
          } catch (const EFOpenError&) {
            // Looked at inside the child, as changes made there do not reach the parent's slot and
            // text. A logic_error is not the expected EFOpenError, so it spoils the outcome; the
            // bare throw hands the original error on, message and all, to ErrorOutcomeInChild.
            if (slot != nullptr || text != u"kept") throw std::logic_error("slot or text kept");
            throw;
          }
        });
    EXPECT_EQ(outcome, eoExpectedError) << SpecialFileLabel(kind);
  }
}

}  // namespace
