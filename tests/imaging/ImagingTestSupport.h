#pragma once
// Helpers for the picture operation tests: a fixture that starts the operations up,
// pictures made from given pixels and read back, and streams that misbehave.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "framework/Streams.h"
#include "imaging/GdiPlus.h"

class TGdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  uintptr_t FToken = 0;
};

// A picture of the size holding the B,G,R,A bytes given, row 0 on top.
GpBitmapPtr MakePicture(int width, int height, std::span<const uint8_t> bgra);
// The picture's B,G,R,A bytes, row 0 on top.
std::vector<uint8_t> PicturePixels(GpBitmap* picture);

// Pixels in a known pattern with every alpha value, transparent pixels with colour, and
// colours that differ between neighbours, so that a swapped channel, a premultiplied
// value or a wrong filter shows.
std::vector<uint8_t> PatternPixels(int width, int height);

// The bytes a stream holds from its start.
std::vector<uint8_t> StreamContents(TMemoryStream& stream);
std::vector<uint8_t> EncodeAsPng(GpBitmap* picture);
GpBitmapPtr DecodeFromBytes(std::span<const uint8_t> bytes, GpStatus& status);
// Decoding the bytes fails with the status and still gives a picture, one with no image.
void ExpectPictureWithNoImage(std::span<const uint8_t> bytes, GpStatus expected);

// Takes the first Limit bytes written and refuses the rest, as a full disk would.
class TLimitedStream : public IStream {
 public:
  explicit TLimitedStream(int64_t limit) : FLimit(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(FBytes.size()); }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  int64_t FLimit;
  std::vector<uint8_t> FBytes;
};

// Hands out its bytes a few at a time, as a pipe or a slow file would, and reports a
// length of its own choosing (negative: it cannot seek at all).
class TTricklingStream : public IStream {
 public:
  TTricklingStream(std::span<const uint8_t> bytes, int64_t piece, int64_t claimedLength = -1)
      : FBytes(bytes), FPiece(piece), FClaimedLength(claimedLength) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  std::span<const uint8_t> FBytes;
  int64_t FPiece;
  int64_t FClaimedLength;
  size_t FPosition = 0;
};
