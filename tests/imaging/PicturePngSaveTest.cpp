/*
 * Saves pictures as PNG into streams and compares the bytes with a plain save of the same picture.
 * This covers a save that starts inside existing content, streams that fill up at chosen lengths,
 * and calls refused for their arguments or the picture's state. Each test looks up the PNG class
 * id before its own saves, which take the encoder by that id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/FindEncoderClassId.h"
#include "imaging/GdiPlus.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

// The PNG save as a picture operation: where it writes, a stream that refuses bytes, and
// the saves refused before a byte is written. What the file holds is the codec's, in
// tests/png/encode.
class PicturePngSaveTest : public TGdiplusTest {};

TEST_F(PicturePngSaveTest, WritesAtTheStreamsPosition) {
  const std::vector<uint8_t> pixels = PatternPixels(9, 4);
  GpBitmapPtr picture = MakePicture(9, 4, pixels);
  const std::vector<uint8_t> alone = EncodeAsPng(picture.get());

  TMemoryStream memory;
  memory.Write("abcde", 5);
  // From position 2 the save overwrites "cde" and grows the stream, so "ab" stays and the size is
  // 2 plus the file's.
  memory.SetPosition(2);
  TStreamAdapter adapter(memory);
  CLSID png;
  ASSERT_GE(FindEncoderClassId(u"image/png", png), 0);
  ASSERT_EQ(GdipSaveImageToStream(picture.get(), &adapter, &png, nullptr), GpStatus::Ok);
  const std::vector<uint8_t> written = StreamContents(memory);
  ASSERT_EQ(written.size(), 2 + alone.size());
  EXPECT_EQ(std::memcmp(written.data(), "ab", 2), 0);
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), written.begin() + 2));
  EXPECT_EQ(memory.Position(), static_cast<int64_t>(written.size()));
}

TEST_F(PicturePngSaveTest, AStreamThatRefusesBytesFailsTheSave) {
  const std::vector<uint8_t> pixels = PatternPixels(200, 50);
  GpBitmapPtr picture = MakePicture(200, 50, pixels);
  const std::vector<uint8_t> alone = EncodeAsPng(picture.get());
  // A PNG starts with 8 signature bytes and a 25-byte IHDR chunk, which makes the 33 below; total
  // - 1 lacks only the last CRC byte of IEND.
  const int64_t total = static_cast<int64_t>(alone.size());
  CLSID png;
  ASSERT_GE(FindEncoderClassId(u"image/png", png), 0);
  // Nothing taken, part of the header, the header only, part of the data, all but the end.
  for (const int64_t limit : {int64_t{0}, int64_t{10}, int64_t{33}, total / 2, total - 1}) {
    SCOPED_TRACE(limit);
    TLimitedStream stream(limit);
    EXPECT_EQ(GdipSaveImageToStream(picture.get(), &stream, &png, nullptr), GpStatus::Win32Error);
  }
  // A limit of exactly the file's size must pass, so the save may write no byte beyond it.
  TLimitedStream roomy(total);
  EXPECT_EQ(GdipSaveImageToStream(picture.get(), &roomy, &png, nullptr), GpStatus::Ok);
  EXPECT_EQ(roomy.Bytes(), alone);
}

TEST_F(PicturePngSaveTest, RefusedSavesWriteNothing) {
  GpBitmapPtr picture = MakePicture(2, 2, PatternPixels(2, 2));
  GpBitmapPtr empty;
  // A width of 0 leaves a picture with no image, which the first case needs; the status is not
  // checked here.
  GdipCreateBitmapFromScan0(0, 1, 0, PixelFormat32bppARGB, nullptr, &empty);
  CLSID png;
  ASSERT_GE(FindEncoderClassId(u"image/png", png), 0);
  const CLSID nullId{};
  const CLSID unknownId{0x1234, 5, 6, {7}};
  const uint8_t parameterBytes[16] = {};
  const auto* parameters = reinterpret_cast<const EncoderParameters*>(parameterBytes);
  BitmapData lock;
  GpBitmapPtr locked = MakePicture(2, 2, PatternPixels(2, 2));
  // A read lock is enough to make the save answer ObjectBusy. It has to last until the table is
  // done, so the unlock stands at the end.
  ASSERT_EQ(
      GdipBitmapLockBits(locked.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &lock),
      GpStatus::Ok);

  // Each row has one thing wrong and the rest valid, so the expected status belongs to that one
  // thing.
  const struct {
    const char* Name;
    GpBitmap* Picture;
    const CLSID* Encoder;
    const EncoderParameters* Parameters;
    GpStatus Expected;
  } cases[] = {
      {"picture with no image", empty.get(), &png, nullptr, GpStatus::WrongState},
      {"null class id", picture.get(), &nullId, nullptr, GpStatus::InvalidParameter},
      {"unknown class id", picture.get(), &unknownId, nullptr, GpStatus::InvalidParameter},
      {"no class id", picture.get(), nullptr, nullptr, GpStatus::InvalidParameter},
      {"encoder parameters", picture.get(), &png, parameters, GpStatus::NotImplemented},
      {"locked picture", locked.get(), &png, nullptr, GpStatus::ObjectBusy},
      {"no picture", nullptr, &png, nullptr, GpStatus::InvalidParameter},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    TMemoryStream memory;
    TStreamAdapter adapter(memory);
    EXPECT_EQ(GdipSaveImageToStream(test.Picture, &adapter, test.Encoder, test.Parameters),
              test.Expected);
    // The stream is new for each case, so size 0 shows that this refusal came before the first
    // byte.
    EXPECT_EQ(memory.Size(), 0);
  }
  // Stands apart from the table, whose loop passes a working adapter each time.
  EXPECT_EQ(GdipSaveImageToStream(picture.get(), nullptr, &png, nullptr),
            GpStatus::InvalidParameter);
  EXPECT_EQ(GdipBitmapUnlockBits(locked.get(), &lock), GpStatus::Ok);
}

}  // namespace
