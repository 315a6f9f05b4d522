#pragma once
// Helpers for the picture operation tests: PNG bytes encoded and decoded through memory,
// and streams that misbehave.

#include <cstdint>
#include <span>
#include <vector>

#include "framework/Streams.h"
#include "imaging/GdiPlus.h"
#include "tests/imaging/PictureHelpers.h"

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
