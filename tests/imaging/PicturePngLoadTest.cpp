/*
 * Loads PNG bytes through streams whose calls throw and checks that the exception comes back as a
 * status, with no image in the picture. The stream serves the file either as held bytes or through
 * reads, and one chosen call throws, so the table covers both ways in. A second test passes null
 * for the stream and then for the slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "imaging/GdiPlus.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

// The PNG load as a picture operation: a stream that throws, and the slot that always
// receives a picture. What a file decodes to is the codec's, in tests/png/decode.
class PicturePngLoadTest : public TGdiplusTest {};

// Holds a PNG and throws from one of its calls, as a stream built on a throwing library
// might.
class TThrowingStream : public IStream {
 public:
  enum TCall { tcNone, tcHeldBytes, tcSeek, tcRead };
  TThrowingStream(std::vector<uint8_t> bytes, TCall thrower, bool holdsBytes)
      : FBytes(std::move(bytes)), FThrower(thrower), FHoldsBytes(holdsBytes) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (FThrower == tcRead) throw std::runtime_error("read");
    // Gives no more than what is left, so a read at the end moves 0 bytes.
    const int64_t moved = std::min(count, static_cast<int64_t>(FBytes.size() - FPosition));
    std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(moved));
    FPosition += static_cast<size_t>(moved);
    return moved;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override {
    if (FThrower == tcSeek) throw std::runtime_error("seek");
    // No length is given, so a load without held bytes has to read until nothing more comes.
    return -1;
  }
  std::span<const uint8_t> HeldBytes() override {
    if (FThrower == tcHeldBytes) throw std::runtime_error("held bytes");
    // An empty span means nothing is held, which sends the load on to Read; the "read" cases
    // depend on it.
    if (!FHoldsBytes) return {};
    return FBytes;
  }

 private:
  std::vector<uint8_t> FBytes;
  TCall FThrower;
  bool FHoldsBytes;
  size_t FPosition = 0;
};

TEST_F(PicturePngLoadTest, AStreamThatThrowsIsAFailingStream) {
  const GpBitmapPtr source = MakePicture(2, 2, PatternPixels(2, 2));
  const std::vector<uint8_t> png = EncodeAsPng(source.get());
  // Held bytes do not spare the load a Seek: the case that holds them and throws there must fail
  // too.
  const struct {
    const char* name;
    TThrowingStream::TCall thrower;
    bool holdsBytes;
    GpStatus expected;
  } cases[] = {
      {"held, no throw", TThrowingStream::tcNone, true, GpStatus::Ok},
      {"read, no throw", TThrowingStream::tcNone, false, GpStatus::Ok},
      {"held bytes", TThrowingStream::tcHeldBytes, true, GpStatus::Win32Error},
      {"seek past held bytes", TThrowingStream::tcSeek, true, GpStatus::Win32Error},
      {"seek for the length", TThrowingStream::tcSeek, false, GpStatus::Win32Error},
      {"read", TThrowingStream::tcRead, false, GpStatus::Win32Error},
  };
  for (const auto& c : cases) {
    TThrowingStream stream(png, c.thrower, c.holdsBytes);
    GpBitmapPtr picture;
    EXPECT_EQ(GdipCreateBitmapFromStream(&stream, &picture), c.expected) << c.name;
    EXPECT_EQ(HoldsImage(picture.get()), c.expected == GpStatus::Ok) << c.name;
  }
}

TEST_F(PicturePngLoadTest, TheSlotAlwaysReceivesANewPicture) {
  // The slot starts with a 1 by 1 image, so WrongState below shows that the failed call replaced
  // it instead of leaving it.
  GpBitmapPtr picture = MakePicture(1, 1, std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(GdipCreateBitmapFromStream(nullptr, &picture), GpStatus::InvalidParameter);
  ASSERT_NE(picture, nullptr);
  uint32_t width = 0;
  EXPECT_EQ(GdipGetImageWidth(picture.get(), &width), GpStatus::WrongState);
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  EXPECT_EQ(GdipCreateBitmapFromStream(&adapter, nullptr), GpStatus::InvalidParameter);
}

}  // namespace
