#include "tests/imaging/ImagingTestSupport.h"

#include <algorithm>
#include <cstring>

#include "imaging/FindEncoderClassId.h"

void TGdiplusTest::SetUp() {
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&FToken, &input, nullptr), GpStatus::Ok);
}

void TGdiplusTest::TearDown() { EXPECT_EQ(GdiplusShutdown(FToken), GpStatus::Ok); }

GpBitmapPtr MakePicture(int width, int height, std::span<const uint8_t> bgra) {
  GpBitmapPtr picture;
  EXPECT_EQ(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &picture),
            GpStatus::Ok);
  EXPECT_EQ(bgra.size(), static_cast<size_t>(width) * height * 4);
  BitmapData data;
  const GpRect rect{0, 0, width, height};
  EXPECT_EQ(
      GdipBitmapLockBits(picture.get(), &rect, ImageLockModeWrite, PixelFormat32bppARGB, &data),
      GpStatus::Ok);
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                bgra.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
  }
  EXPECT_EQ(GdipBitmapUnlockBits(picture.get(), &data), GpStatus::Ok);
  return picture;
}

std::vector<uint8_t> PicturePixels(GpBitmap* picture) {
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_EQ(GdipGetImageWidth(picture, &width), GpStatus::Ok);
  EXPECT_EQ(GdipGetImageHeight(picture, &height), GpStatus::Ok);
  BitmapData data;
  if (GdipBitmapLockBits(picture, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data) !=
      GpStatus::Ok) {
    ADD_FAILURE() << "picture cannot be locked";
    return {};
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * width * 4,
                static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                static_cast<size_t>(width) * 4);
  }
  EXPECT_EQ(GdipBitmapUnlockBits(picture, &data), GpStatus::Ok);
  return pixels;
}

std::vector<uint8_t> PatternPixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  uint32_t state = 0x12345678u;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const size_t pixel = i / 4;
    pixels[i] = static_cast<uint8_t>(state >> 24);
    pixels[i + 1] = static_cast<uint8_t>(pixel * 7);
    pixels[i + 2] = static_cast<uint8_t>(255 - pixel * 3);
    // Every alpha value in turn, so 0 (with colour), 1, 128 and 255 all occur.
    pixels[i + 3] = static_cast<uint8_t>(pixel * 37);
  }
  return pixels;
}

std::vector<uint8_t> StreamContents(TMemoryStream& stream) {
  const int64_t size = stream.Size();
  return {stream.Memory(), stream.Memory() + size};
}

std::vector<uint8_t> EncodeAsPng(GpBitmap* picture) {
  CLSID png;
  EXPECT_GE(FindEncoderClassId(u"image/png", png), 0);
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  EXPECT_EQ(GdipSaveImageToStream(picture, &adapter, &png, nullptr), GpStatus::Ok);
  return StreamContents(memory);
}

GpBitmapPtr DecodeFromBytes(std::span<const uint8_t> bytes, GpStatus& status) {
  TMemoryStream memory;
  if (!bytes.empty()) memory.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  memory.SetPosition(0);
  TStreamAdapter adapter(memory);
  GpBitmapPtr picture;
  status = GdipCreateBitmapFromStream(&adapter, &picture);
  return picture;
}

void ExpectPictureWithNoImage(std::span<const uint8_t> bytes, GpStatus expected) {
  GpStatus status = GpStatus::Ok;
  const GpBitmapPtr picture = DecodeFromBytes(bytes, status);
  EXPECT_EQ(status, expected);
  ASSERT_NE(picture, nullptr);
  uint32_t width = 0;
  EXPECT_EQ(GdipGetImageWidth(picture.get(), &width), GpStatus::WrongState);
}

int64_t TLimitedStream::Write(const void* buffer, int64_t count) {
  const int64_t taken = std::clamp<int64_t>(FLimit - static_cast<int64_t>(FBytes.size()), 0, count);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  FBytes.insert(FBytes.end(), bytes, bytes + taken);
  return taken;
}

int64_t TTricklingStream::Read(void* buffer, int64_t count) {
  const int64_t moved = std::min({count, FPiece, static_cast<int64_t>(FBytes.size() - FPosition)});
  if (moved <= 0) return 0;
  std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(moved));
  FPosition += static_cast<size_t>(moved);
  return moved;
}

int64_t TTricklingStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (FClaimedLength < 0) return -1;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      FPosition =
          static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(FBytes.size())));
      return offset;
    case TSeekOrigin::soCurrent:
      return static_cast<int64_t>(FPosition);
    case TSeekOrigin::soEnd:
      return FClaimedLength;
  }
  return -1;
}
