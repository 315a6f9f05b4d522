#pragma once
// The second stage of a PNG save: the compression of the parts the plan cut, and the
// trials of bands in parts, each into an IDAT chunk of its own.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "deflate/BandDeflater.h"
#include "deflate/DeflateFormat.h"
#include "png/PngError.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncodePlan.h"
#include "png/encode/PngFilters.h"

// The first part's chunk starts the zlib stream with it.
inline constexpr auto kPngZlibHeader = ZlibHeader(TZlibLevelMark::Fastest);

// Bytes that are not zeroed when the buffer grows: zlib writes them, and pages never
// written take no memory.
class TChunkBuffer {
 public:
  TChunkBuffer() = default;
  TChunkBuffer(TChunkBuffer&& other) noexcept
      : FData(std::move(other.FData)), FSize(std::exchange(other.FSize, 0)) {}
  TChunkBuffer& operator=(TChunkBuffer&& other) noexcept {
    FData = std::move(other.FData);
    FSize = std::exchange(other.FSize, 0);
    return *this;
  }
  size_t Size() const { return FSize; }
  uint8_t* Data() { return FData.get(); }
  const uint8_t* Data() const { return FData.get(); }
  // Keeps the bytes held. Throws std::bad_alloc.
  void Grow(size_t size) {
    if (size <= FSize) return;
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (FSize > 0) std::memcpy(grown.get(), FData.get(), FSize);
    FData = std::move(grown);
    FSize = size;
  }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FSize = 0;
};

// The trial on a band in parts: zlib's and libdeflate's output for the band's first
// bytes, each made by a task of its own, and the way that won once both are done. The
// winner's output is the start of the band's first part. The winner's time also tells how
// long the band's parts will take, so that the longest go first; it never changes bytes.
struct TBandTrial {
  std::vector<uint8_t> ByZlib;
  std::vector<uint8_t> ByLibdeflate;
  double ZlibSeconds = 0;
  double LibdeflateSeconds = 0;
  size_t RawBytes = 0;
  int Done = 0;
  // ByCompression when both failed: each part then tries on its own.
  TPartWay Way = TPartWay::ByCompression;

  std::vector<uint8_t>& Output(TPartWay way) {
    return way == TPartWay::Zlib ? ByZlib : ByLibdeflate;
  }
  double& Seconds(TPartWay way) { return way == TPartWay::Zlib ? ZlibSeconds : LibdeflateSeconds; }
  // zlibMargin: the compression's TrialZlibMargin.
  void Decide(double zlibMargin) {
    const std::vector<uint8_t>& byZlib = ByZlib;
    const std::vector<uint8_t>& byLibdeflate = ByLibdeflate;
    if (byZlib.empty() && byLibdeflate.empty()) return;
    Way = !byZlib.empty() && (byLibdeflate.empty() ||
                              KeepsZlibStream(byZlib.size(), byLibdeflate.size(), zlibMargin))
              ? TPartWay::Zlib
              : TPartWay::Libdeflate;
  }
  double SecondsPerRawByte() const {
    if (Way == TPartWay::ByCompression || RawBytes == 0) return 0;
    return (Way == TPartWay::Zlib ? ZlibSeconds : LibdeflateSeconds) /
           static_cast<double>(RawBytes);
  }
  const std::vector<uint8_t>& Head() const { return Way == TPartWay::Zlib ? ByZlib : ByLibdeflate; }
};

// One part's IDAT chunk, complete, and what the zlib trailer and the index need of it.
struct TPartChunk {
  TChunkBuffer Bytes;  // may be longer than Length: the buffer is reused
  size_t Length = 0;
  size_t DeflateBytes = 0;  // the part's piece of the zlib stream, zlib header left out
  uLong Adler = 1;
  size_t RawBytes = 0;
  uint32_t Crc = 0;  // of the chunk's type and data
  bool EndsStream = false;
  TPngError Status = TPngError::None;
};

// Filters and compresses parts of bands, and the trials of bands in parts, one after
// another, into their chunks. One per thread.
class TBandCompressor {
 public:
  // Throws std::bad_alloc.
  TBandCompressor(const TPngPixels& image, const TPngCompression& compression, int zlibMemLevel,
                  const TPictureCut& cut);

  // Throws std::bad_alloc.
  TPngError Init();
  // One of a band's two trials, on its first part's first bytes (as in a band of one
  // part). A failed one leaves no output. Throws std::bad_alloc.
  void Try(TTrialTask task, TBandTrial& trial);
  // trial: the band's, for a band in parts under a trial, decided. Throws std::bad_alloc.
  TPngError Compress(int index, const TBandTrial* trial, TPartChunk& chunk);

 private:
  const TPngPixels& FImage;
  TPngRowFilter FFilter;
  TBandDeflater FDeflater;
  const TPictureCut& FCut;
  int FWindowRows = 0;
  std::vector<uint8_t> FFiltered;
};
