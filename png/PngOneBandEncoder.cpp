#include "png/PngOneBandEncoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "png/PngChunkWriter.h"
#include "png/PngFilters.h"
#include "png/PngFormat.h"

namespace {

struct TCompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// A zlib stream of one level, strategy and memory level, reset for each use.
struct TZlibDeflater {
  int Level = 0;
  int Strategy = 0;
  int MemLevel = 0;
  z_stream Stream{};
  TZlibDeflater() = default;
  TZlibDeflater(const TZlibDeflater&) = delete;
  TZlibDeflater& operator=(const TZlibDeflater&) = delete;
  ~TZlibDeflater() { deflateEnd(&Stream); }
};

// What a thread keeps between saves: its compressors and buffers, grown as pictures need.
struct TOneBandState {
  std::unique_ptr<libdeflate_compressor, TCompressorFree> Compressors[13];
  std::vector<std::unique_ptr<TZlibDeflater>> Zlibs;
  std::vector<uint8_t> Filtered;  // the rows by the filter, and unfiltered
  std::vector<uint8_t> Plain;
  std::vector<uint8_t> Chunk[2];  // the best IDAT chunk so far, and the one being tried

  libdeflate_compressor* Libdeflate(int level) {
    if (level < 0 || level > 12) return nullptr;
    auto& compressor = Compressors[level];
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    return compressor.get();
  }

  z_stream* Zlib(int level, int strategy, int memLevel) {
    for (const auto& zlib : Zlibs) {
      if (zlib->Level == level && zlib->Strategy == strategy && zlib->MemLevel == memLevel) {
        return deflateReset(&zlib->Stream) == Z_OK ? &zlib->Stream : nullptr;
      }
    }
    auto zlib = std::make_unique<TZlibDeflater>();
    const int result =
        deflateInit2(&zlib->Stream, level, Z_DEFLATED, MAX_WBITS, memLevel, strategy);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK) return nullptr;
    zlib->Level = level;
    zlib->Strategy = strategy;
    zlib->MemLevel = memLevel;
    Zlibs.push_back(std::move(zlib));
    return &Zlibs.back()->Stream;
  }
};

TOneBandState& ThreadState() {
  thread_local TOneBandState state;
  return state;
}

// Whether the picture has at most kFewColours colours, counted in a small open table.
constexpr size_t kFewColours = 256;
bool HasFewColours(const TPngPixels& image) {
  constexpr size_t kSlots = 2 * kFewColours;
  uint32_t slots[kSlots];
  bool used[kSlots] = {};
  size_t colours = 0;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    uint32_t last = 0;
    for (int x = 0; x < image.Width(); ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
      if (x > 0 && pixel == last) continue;
      last = pixel;
      size_t slot = (pixel * 0x9E3779B1u) >> 23;
      while (used[slot] && slots[slot] != pixel) slot = (slot + 1) % kSlots;
      if (used[slot]) continue;
      if (++colours > kFewColours) return false;
      used[slot] = true;
      slots[slot] = pixel;
    }
  }
  return true;
}

size_t RawBytes(const TPngPixels& image) {
  return (1 + static_cast<size_t>(image.Width()) * 4) * static_cast<size_t>(image.Height());
}

// The zlib stream of the rows into chunk, framed as an IDAT chunk; its length, 0 when
// the deflater failed.
size_t ByLibdeflate(TOneBandState& state, int level, const std::vector<uint8_t>& rows,
                    std::vector<uint8_t>& chunk) {
  libdeflate_compressor* compressor = state.Libdeflate(level);
  if (compressor == nullptr) return 0;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size());
  chunk.resize(kPngChunkHeadBytes + bound + kPngChunkCrcBytes);
  const size_t length = libdeflate_zlib_compress(compressor, rows.data(), rows.size(),
                                                 chunk.data() + kPngChunkHeadBytes, bound);
  if (length == 0) return 0;
  FramePngChunk(chunk.data(), "IDAT", length);
  return kPngChunkHeadBytes + length + kPngChunkCrcBytes;
}

size_t ByZlib(TOneBandState& state, int level, int strategy, int memLevel,
              const std::vector<uint8_t>& rows, std::vector<uint8_t>& chunk) {
  z_stream* stream = state.Zlib(level, strategy, memLevel);
  if (stream == nullptr || rows.size() > UINT_MAX / 2) return 0;
  const size_t bound = deflateBound(stream, static_cast<uLong>(rows.size()));
  chunk.resize(kPngChunkHeadBytes + bound + kPngChunkCrcBytes);
  stream->next_in = const_cast<Bytef*>(rows.data());
  stream->avail_in = static_cast<uInt>(rows.size());
  stream->next_out = chunk.data() + kPngChunkHeadBytes;
  stream->avail_out = static_cast<uInt>(bound);
  if (deflate(stream, Z_FINISH) != Z_STREAM_END) return 0;
  const size_t length = stream->total_out;
  FramePngChunk(chunk.data(), "IDAT", length);
  return kPngChunkHeadBytes + length + kPngChunkCrcBytes;
}

}  // namespace

bool IsOneBandPicture(const TPngPixels& image, const TPngEncoderSettings& settings) {
  return RawBytes(image) <= settings.OneBandBytes;
}

TPngError EncodeOneBandPng(const TPngPixels& image, TPngByteSink& sink,
                           const TPngEncoderSettings& settings) {
  if (settings.OneBandLevel < 0 || settings.OneBandLevel > 12) return TPngError::BadSetting;
  TOneBandState& state = ThreadState();
  const size_t rawBytes = RawBytes(image);
  const int height = image.Height();
  TPngRowFilter filter(settings.OneBandFilter, static_cast<size_t>(image.Width()));
  const size_t rowBytes = filter.FilteredBytes();
  const auto filterRows = [&](TPngRowFilter& way, int firstRow, int endRow, uint8_t* out) {
    for (int y = firstRow; y < endRow; ++y) {
      way.Filter(image.Row(y), y > 0 ? image.Row(y - 1) : nullptr,
                 out + rowBytes * static_cast<size_t>(y - firstRow));
    }
  };
  std::vector<uint8_t>& rows = state.Filtered;
  rows.resize(rawBytes);
  filterRows(filter, 0, height, rows.data());
  std::vector<uint8_t>& plain = state.Plain;
  TPngRowFilter none(TPngFilter::None, static_cast<size_t>(image.Width()));

  std::vector<uint8_t>* best = &state.Chunk[0];
  std::vector<uint8_t>* tried = &state.Chunk[1];
  size_t bestLength = 0;
  const std::vector<uint8_t>* bestRows = &rows;
  // Drawings of few colours (sprites, flags, many icons) often compress far better
  // unfiltered: a quarter of their bytes less on pingus' sprites. Such a picture is
  // compressed both ways in full, the smaller kept (sample rows missed rows that repeat
  // far apart); one of many colours seldom gains, and is compressed filtered only.
  bestLength = ByLibdeflate(state, settings.OneBandLevel, rows, *best);
  if (bestLength != 0 && settings.OneBandTriesUnfiltered && HasFewColours(image)) {
    plain.resize(rawBytes);
    filterRows(none, 0, height, plain.data());
    const size_t plainLength = ByLibdeflate(state, settings.OneBandLevel, plain, *tried);
    if (plainLength != 0 && plainLength < bestLength) {
      std::swap(best, tried);
      bestLength = plainLength;
      bestRows = &plain;
    }
  }
  if (bestLength == 0) return TPngError::DeflateFailed;
  // A flat drawing compresses so well that zlib's run-length matcher may do better still
  // (renders of smooth shading), and it is quick on it.
  if (static_cast<double>(bestLength) <
      settings.ArtworkBelowRatio * static_cast<double>(rawBytes)) {
    const size_t length =
        ByZlib(state, settings.Artwork.Level, Z_RLE, settings.ZlibMemLevel, *bestRows, *tried);
    if (length != 0 && length < bestLength) {
      std::swap(best, tried);
      bestLength = length;
    }
  }

  const TPngError headerStatus = WriteHeader(image, sink);
  if (headerStatus != TPngError::None) return headerStatus;
  uint8_t end[kPngChunkHeadBytes + kPngChunkCrcBytes] = {};
  FramePngChunk(end, "IEND", 0);
  return sink.Write(best->data(), bestLength) && sink.Write(end, sizeof end)
             ? TPngError::None
             : TPngError::WriteFailed;
}
