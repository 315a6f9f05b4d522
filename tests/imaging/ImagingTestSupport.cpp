/*
 * Carries pictures to and from file bytes through memory streams, each wrapped in an adapter for
 * the GDI+ calls, and implements two streams that take or give fewer bytes than asked. Those two
 * report a limit by a short count, down to 0, rather than by an error.
 */
#include "tests/imaging/ImagingTestSupport.h"

#include <algorithm>
#include <cstring>

#include "imaging/FindEncoderClassId.h"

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
  // Writing leaves the position at the end, so without this the decoder would start behind the
  // bytes.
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
  // With a limit of 10 and 8 bytes held, a write of 5 takes 2; once full, a write returns 0.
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

// Only a seek from the beginning moves the position. It is kept within the bytes, so the
// subtraction in Read cannot wrap, yet the offset asked for is returned. A seek from the end just
// reports the claimed length.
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
