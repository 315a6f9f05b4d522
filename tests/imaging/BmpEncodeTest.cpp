// The BMP encoder: the file the picture operations write for the BMP class id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Streams.h"
#include "imaging/FindEncoderClassId.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/support/LittleEndian.h"

namespace {

class BmpEncodeTest : public TGdiplusTest {};

// Saves a small picture to memory and reads the file back field by field at fixed offsets, so that
// a header field written in another place or width fails here.
TEST_F(BmpEncodeTest, WritesBottomUpRowsWithAlpha) {
  const int width = 3;
  const int height = 2;
  const std::vector<uint8_t> pixels = PatternPixels(width, height);
  GpBitmapPtr picture = MakePicture(width, height, pixels);
  CLSID bmp;
  ASSERT_GE(FindEncoderClassId(u"image/bmp", bmp), 0);
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  ASSERT_EQ(GdipSaveImageToStream(picture.get(), &adapter, &bmp, nullptr), GpStatus::Ok);
  const std::vector<uint8_t> file = StreamContents(memory);
  const size_t rowBytes = width * 4;
  // The 54 bytes are the 14 of the file header and the 40 of the info header. Rows of four-byte
  // pixels need no padding, so the file is 54 + 12 * 2 = 78 bytes.
  ASSERT_EQ(file.size(), 54 + rowBytes * height);
  const auto littleEndian = [&file](size_t offset) { return LittleEndian32At(file, offset); };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(littleEndian(2), file.size());
  EXPECT_EQ(littleEndian(10), 54u);
  EXPECT_EQ(littleEndian(14), 40u);
  EXPECT_EQ(littleEndian(18), static_cast<uint32_t>(width));
  // A positive height is what marks the rows as bottom-up.
  EXPECT_EQ(littleEndian(22), static_cast<uint32_t>(height));
  EXPECT_EQ(littleEndian(26), 1u | (32u << 16));  // planes, bits per pixel
  EXPECT_EQ(littleEndian(30), 0u);                // no compression
  for (int y = 0; y < height; ++y) {
    // Picture row y is stored as row height - 1 - y: row 0 begins at 54 + 12 = 66, row 1 at 54.
    const auto stored = file.begin() + 54 + static_cast<ptrdiff_t>((height - 1 - y) * rowBytes);
    EXPECT_TRUE(std::equal(stored, stored + static_cast<ptrdiff_t>(rowBytes),
                           pixels.begin() + static_cast<ptrdiff_t>(y * rowBytes)))
        << "row " << y;
  }
}

}  // namespace
