/*
 * Looks up encoder class ids by MIME type, partly in the built-in list and partly in lists that an
 * override puts in its place. Each lookup is judged by its returned index, -1 for a miss, and most
 * also by the class id, which a miss must leave alone. The list queries are tested as well,
 * because the index has to fit what they report.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/EncoderList.h"
#include "imaging/FindEncoderClassId.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

class FindEncoderClassIdTest : public TGdiplusTest {};

// Preset before a lookup, so that a miss can be shown to have written nothing.
const CLSID kUntouched{0x5EED, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

ImageCodecInfo Codec(uint32_t id, const char16_t* mimeType) {
  ImageCodecInfo codec;
  codec.Clsid = CLSID{id};
  codec.MimeType = mimeType;
  return codec;
}

TEST_F(FindEncoderClassIdTest, FindsTheBuiltInEncodersByTheirMimeTypes) {
  CLSID classId = kUntouched;
  const int png = FindEncoderClassId(u"image/png", classId);
  ASSERT_GE(png, 0);
  EXPECT_EQ(classId, kPngEncoderClassId);
  classId = kUntouched;
  const int bmp = FindEncoderClassId(u"image/bmp", classId);
  ASSERT_GE(bmp, 0);
  EXPECT_EQ(classId, kBmpEncoderClassId);
  EXPECT_NE(png, bmp);

  // The index is the entry's place in the list the queries report.
  uint32_t count = 0;
  uint32_t size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::Ok);
  std::vector<ImageCodecInfo> codecs(count);
  ASSERT_EQ(GdipGetImageEncoders(count, size, codecs.data()), GpStatus::Ok);
  EXPECT_EQ(codecs[png].Clsid, kPngEncoderClassId);
  EXPECT_EQ(std::u16string_view(codecs[png].MimeType), u"image/png");
}

TEST_F(FindEncoderClassIdTest, OnlyAnExactMatchCounts) {
  // Near misses: other case, a space at either end, a letter short or over, the subtype alone, and
  // nothing.
  for (const char16_t* near : {u"image/PNG", u"Image/png", u"image/png ", u" image/png",
                               u"image/pn", u"image/pngx", u"png", u""}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(near)));
    CLSID classId = kUntouched;
    EXPECT_EQ(FindEncoderClassId(near, classId), -1);
    EXPECT_EQ(classId, kUntouched);
  }
}

TEST_F(FindEncoderClassIdTest, TheLastOfSeveralMatchesWins) {
  // Entries 0 and 3 share a type, so index 3 with id 4 shows that the search goes on past its
  // first match. The null type at index 2 must neither match nor end the search.
  const ImageCodecInfo codecs[] = {Codec(1, u"image/png"), Codec(2, u"image/x"), Codec(3, nullptr),
                                   Codec(4, u"image/png"), Codec(5, u"image/y")};
  const TEncoderListOverride list(codecs);
  CLSID classId = kUntouched;
  EXPECT_EQ(FindEncoderClassId(u"image/png", classId), 3);
  EXPECT_EQ(classId, CLSID{4});
  EXPECT_EQ(FindEncoderClassId(u"image/y", classId), 4);
  EXPECT_EQ(classId, CLSID{5});
}

TEST_F(FindEncoderClassIdTest, AnEmptyListFindsNothing) {
  const TEncoderListOverride list(std::span<const ImageCodecInfo>{});
  // Not zero at the start, so the zeros expected below must come from the query.
  uint32_t count = 7;
  uint32_t size = 7;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::Ok);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(size, 0u);
  CLSID classId = kUntouched;
  EXPECT_EQ(FindEncoderClassId(u"image/png", classId), -1);
  EXPECT_EQ(classId, kUntouched);
}

TEST_F(FindEncoderClassIdTest, TheListQueriesCheckCountAndSize) {
  uint32_t count = 0;
  uint32_t size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::Ok);
  ASSERT_GT(count, 0u);
  EXPECT_GE(size, count * sizeof(ImageCodecInfo));
  // One element more than the list, so the array really has the length the first call claims.
  std::vector<ImageCodecInfo> codecs(count + 1);
  EXPECT_EQ(GdipGetImageEncoders(count + 1, size, codecs.data()), GpStatus::InvalidParameter);
  EXPECT_EQ(GdipGetImageEncoders(count, size - 1, codecs.data()), GpStatus::InsufficientBuffer);
  EXPECT_EQ(GdipGetImageEncoders(count, size, nullptr), GpStatus::InvalidParameter);
  EXPECT_EQ(GdipGetImageEncodersSize(nullptr, &size), GpStatus::InvalidParameter);
}

}  // namespace
