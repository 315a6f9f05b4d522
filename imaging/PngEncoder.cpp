#include "imaging/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "imaging/Image.h"
#include "imaging/PngFilters.h"
#include "system/ParallelRanges.h"

// The picture is cut into bands of whole rows. Each band is filtered and compressed on its
// own (a fresh deflate state, ended by a sync flush, which leaves the output byte-aligned
// with no final block), so that bands concatenate into one valid zlib stream; its Adler-32
// is combined from the bands'. A band may start from the previous band's last 32 KiB as
// its dictionary (refiltered from the picture, which gives the same bytes): the decoder
// has that history anyway. A band becomes one IDAT chunk, CRC included, so the writer
// only copies finished chunks to the stream in order.

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kChunkHeadBytes = 8;  // length, type
constexpr size_t kChunkCrcBytes = 4;
// CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (fastest, check bits).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

void PutU32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Fills in the length, type and CRC around dataLength bytes at chunk + 8.
void FrameChunk(uint8_t* chunk, const char* type, size_t dataLength) {
  PutU32(chunk, static_cast<uint32_t>(dataLength));
  std::memcpy(chunk + 4, type, 4);
  const uLong crc = crc32(0, chunk + 4, static_cast<uInt>(4 + dataLength));
  PutU32(chunk + kChunkHeadBytes + dataLength, static_cast<uint32_t>(crc));
}

bool WriteAll(IStream& stream, const uint8_t* bytes, size_t count) {
  return stream.Write(bytes, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

// Bytes that are not zeroed when the buffer grows: zlib writes them, and pages never
// written take no memory.
class TChunkBuffer {
 public:
  size_t size() const { return FSize; }
  uint8_t* data() { return FData.get(); }
  const uint8_t* data() const { return FData.get(); }
  // Keeps the bytes held. Throws std::bad_alloc.
  void resize(size_t size) {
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

// One band's IDAT chunk, complete, and what the zlib trailer needs of the band.
struct TBandChunk {
  TChunkBuffer Bytes;  // may be longer than Length: the buffer is reused
  size_t Length = 0;
  uLong Adler = 1;
  size_t RawBytes = 0;
  GpStatus Status = GpStatus::Ok;
  bool Ready = false;
};

class TDeflater {
 public:
  TDeflater() = default;
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  ~TDeflater() {
    if (FReady) deflateEnd(&FStream);
  }
  GpStatus Init(const PngCompression& compression, int memLevel) {
    const int result = deflateInit2(&FStream, compression.ZlibLevel, Z_DEFLATED, -MAX_WBITS,
                                    memLevel, compression.ZlibStrategy);
    if (result == Z_MEM_ERROR) return GpStatus::OutOfMemory;
    if (result != Z_OK) return GpStatus::InvalidParameter;
    FReady = true;
    return GpStatus::Ok;
  }
  z_stream& Stream() { return FStream; }

 private:
  z_stream FStream{};
  bool FReady = false;
};

constexpr size_t kWindowBytes = size_t{1} << MAX_WBITS;

class TBandCompressor {
 public:
  // Throws std::bad_alloc.
  TBandCompressor(const GpImage& image, const PngCompression& compression, int memLevel,
                  int bandRows)
      : FImage(image),
        FCompression(compression),
        FMemLevel(memLevel),
        FFilter(compression.Filter, static_cast<size_t>(image.Width())),
        FBandRows(bandRows) {}

  GpStatus Init() { return FDeflater.Init(FCompression, FMemLevel); }

  // Throws std::bad_alloc.
  GpStatus Compress(int band, int bandCount, TBandChunk& chunk) {
    const int firstRow = band * FBandRows;
    const int endRow = std::min(firstRow + FBandRows, FImage.Height());
    const size_t rowBytes = FFilter.FilteredBytes();
    z_stream& stream = FDeflater.Stream();
    if (deflateReset(&stream) != Z_OK) return GpStatus::GenericError;

    const size_t rawBytes = rowBytes * static_cast<size_t>(endRow - firstRow);
    // Room for the worst case plus the sync flush; more is added should it ever be short.
    const size_t wanted = kChunkHeadBytes + sizeof kZlibHeader + deflateBound(&stream, rawBytes) +
                          64 + kChunkCrcBytes;
    if (chunk.Bytes.size() < wanted) chunk.Bytes.resize(wanted);
    FUsed = kChunkHeadBytes;
    if (band == 0) {
      std::memcpy(chunk.Bytes.data() + FUsed, kZlibHeader, sizeof kZlibHeader);
      FUsed += sizeof kZlibHeader;
    }
    // A reset keeps the matcher; right after it a switch writes nothing.
    if (FCopyingRuns && !SwitchMatcher(false, chunk)) return GpStatus::GenericError;
    if (FCompression.CarryWindow && firstRow > 0 && !SetWindow(firstRow)) {
      return GpStatus::GenericError;
    }

    uLong adler = adler32(0, nullptr, 0);
    for (int y = firstRow; y < endRow; ++y) {
      const uint8_t* filtered = FilterRow(y);
      adler = adler32(adler, filtered, static_cast<uInt>(rowBytes));
      if (!CompressRow(filtered, rowBytes, chunk)) return GpStatus::GenericError;
    }
    const int flush = band + 1 < bandCount ? Z_SYNC_FLUSH : Z_FINISH;
    if (!Deflate(nullptr, 0, flush, chunk)) return GpStatus::GenericError;
    FrameChunk(chunk.Bytes.data(), "IDAT", FUsed - kChunkHeadBytes);
    chunk.Length = FUsed + kChunkCrcBytes;
    chunk.Adler = adler;
    chunk.RawBytes = rawBytes;
    return GpStatus::Ok;
  }

 private:
  const uint8_t* FilterRow(int y) {
    return FFilter.Filter(FImage.Row(y), y > 0 ? FImage.Row(y - 1) : nullptr);
  }

  // The room left in the chunk before its CRC, grown by half when there is none.
  size_t Room(TBandChunk& chunk) {
    if (chunk.Bytes.size() - kChunkCrcBytes == FUsed) {
      chunk.Bytes.resize(chunk.Bytes.size() + chunk.Bytes.size() / 2);
    }
    return std::min<size_t>(chunk.Bytes.size() - kChunkCrcBytes - FUsed, UINT_MAX);
  }

  // Compresses count bytes at in, then flushes as asked.
  bool Deflate(const uint8_t* in, size_t count, int flush, TBandChunk& chunk) {
    z_stream& stream = FDeflater.Stream();
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(count);
    for (;;) {
      stream.avail_out = static_cast<uInt>(Room(chunk));
      stream.next_out = chunk.Bytes.data() + FUsed;
      const int result = deflate(&stream, flush);
      FUsed = static_cast<size_t>(stream.next_out - chunk.Bytes.data());
      if (result == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH) {
        if (result == Z_STREAM_END) return true;
      } else if (stream.avail_in == 0 && stream.avail_out != 0) {
        return true;
      }
    }
  }

  // Moves to the matcher that copies zero runs from far back, or back to the band's own.
  // zlib ends the current block first, which needs room in the chunk.
  bool SwitchMatcher(bool copyRuns, TBandChunk& chunk) {
    z_stream& stream = FDeflater.Stream();
    const int level = copyRuns ? 1 : FCompression.ZlibLevel;
    const int strategy = copyRuns ? Z_DEFAULT_STRATEGY : FCompression.ZlibStrategy;
    for (int attempt = 0; attempt < 64; ++attempt) {
      stream.avail_out = static_cast<uInt>(Room(chunk));
      stream.next_out = chunk.Bytes.data() + FUsed;
      const int result = deflateParams(&stream, level, strategy);
      FUsed = static_cast<size_t>(stream.next_out - chunk.Bytes.data());
      if (result == Z_OK) {
        FCopyingRuns = copyRuns;
        return true;
      }
      if (result != Z_BUF_ERROR) return false;
      // The block did not fit: grow the chunk and let zlib finish it.
      chunk.Bytes.resize(chunk.Bytes.size() + chunk.Bytes.size() / 2);
    }
    return false;
  }

  // One filtered row; with LongZeroRun set, its long runs of zeros go to the matcher
  // that copies them from far back and the rest to the band's own.
  bool CompressRow(const uint8_t* row, size_t count, TBandChunk& chunk) {
    const size_t longRun = FCompression.LongZeroRun;
    if (longRun == 0) return Deflate(row, count, Z_NO_FLUSH, chunk);
    size_t start = 0;  // bytes before start are compressed
    size_t i = 0;
    while (i < count) {
      if (row[i] != 0) {
        ++i;
        continue;
      }
      const size_t runStart = i;
      while (i < count && row[i] == 0) ++i;
      if (i - runStart < longRun) continue;
      if (runStart > start) {
        if (FCopyingRuns && !SwitchMatcher(false, chunk)) return false;
        if (!Deflate(row + start, runStart - start, Z_NO_FLUSH, chunk)) return false;
      }
      if (!FCopyingRuns && !SwitchMatcher(true, chunk)) return false;
      if (!Deflate(row + runStart, i - runStart, Z_NO_FLUSH, chunk)) return false;
      start = i;
    }
    if (count > start) {
      if (FCopyingRuns && !SwitchMatcher(false, chunk)) return false;
      if (!Deflate(row + start, count - start, Z_NO_FLUSH, chunk)) return false;
    }
    return true;
  }

  // The filtered rows just above firstRow, their last 32 KiB made the dictionary.
  bool SetWindow(int firstRow) {
    const size_t rowBytes = FFilter.FilteredBytes();
    const int rows = static_cast<int>(
        std::min<size_t>((kWindowBytes + rowBytes - 1) / rowBytes, static_cast<size_t>(firstRow)));
    FWindow.resize(rowBytes * static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      std::memcpy(FWindow.data() + rowBytes * static_cast<size_t>(i),
                  FilterRow(firstRow - rows + i), rowBytes);
    }
    const size_t length = std::min(FWindow.size(), kWindowBytes);
    return deflateSetDictionary(&FDeflater.Stream(), FWindow.data() + FWindow.size() - length,
                                static_cast<uInt>(length)) == Z_OK;
  }

  const GpImage& FImage;
  const PngCompression& FCompression;
  int FMemLevel;
  TPngRowFilter FFilter;
  TDeflater FDeflater;
  std::vector<uint8_t> FWindow;
  int FBandRows;
  size_t FUsed = 0;  // bytes of the chunk being written
  bool FCopyingRuns = false;
};

// Compresses a few rows from places spread over the picture the fast way and picks the
// compact way when they shrink well. Throws std::bad_alloc.
const PngCompression& ChooseCompression(const GpImage& image, const PngEncoderSettings& settings,
                                        int bandRows, int bandCount) {
  TDeflater deflater;
  if (deflater.Init(settings.Fast, settings.ZlibMemLevel) != GpStatus::Ok) return settings.Fast;
  TPngRowFilter filter(settings.Fast.Filter, static_cast<size_t>(image.Width()));
  const size_t rowBytes = filter.FilteredBytes();
  const int rowsEach = static_cast<int>(
      std::clamp<size_t>(settings.SampleBytesPerBand / rowBytes, 1, static_cast<size_t>(bandRows)));
  const int samples = std::clamp(settings.SampleBands, 1, bandCount);
  std::vector<uint8_t> scratch(64 * 1024);
  z_stream& stream = deflater.Stream();
  for (int sample = 0; sample < samples; ++sample) {
    const int firstRow = static_cast<int>(int64_t{sample} * bandCount / samples) * bandRows;
    const int endRow = std::min(firstRow + rowsEach, image.Height());
    for (int y = firstRow; y < endRow; ++y) {
      stream.next_in =
          const_cast<Bytef*>(filter.Filter(image.Row(y), y > 0 ? image.Row(y - 1) : nullptr));
      stream.avail_in = static_cast<uInt>(rowBytes);
      const bool last = sample + 1 == samples && y + 1 == endRow;
      int result = Z_OK;
      do {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) return settings.Fast;
      } while (last ? result != Z_STREAM_END : stream.avail_out == 0);
    }
  }
  const double ratio = static_cast<double>(stream.total_out) /
                       static_cast<double>(std::max<uLong>(stream.total_in, 1));
  return ratio < settings.CompactBelowRatio ? settings.Compact : settings.Fast;
}

// Bands finished beyond one per thread that may wait for the writer: enough to keep the
// threads busy while it copies, few enough that their buffers stay small.
constexpr size_t kSlotsAhead = 2;

// Compresses bands on worker threads, at most a fixed number ahead of the writer, and
// hands them over in order.
class TBandPipeline {
 public:
  TBandPipeline(const GpImage& image, const PngCompression& compression, int memLevel, int bandRows,
                int bandCount, unsigned threads)
      : FImage(image),
        FCompression(compression),
        FMemLevel(memLevel),
        FBandRows(bandRows),
        FBandCount(bandCount),
        FSlots(static_cast<size_t>(threads) + kSlotsAhead) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        FWorkers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for still finish the work
      }
    }
  }
  TBandPipeline(const TBandPipeline&) = delete;
  TBandPipeline& operator=(const TBandPipeline&) = delete;
  ~TBandPipeline() {
    {
      const std::lock_guard guard(FLock);
      FAbort = true;
    }
    FChanged.notify_all();
    // The workers are joined as FWorkers goes, before anything they use.
  }

  bool Started() const { return !FWorkers.empty(); }

  // The next band's chunk in order, or null with status set when the work failed. The
  // chunk stays valid until Release.
  const TBandChunk* Next(int band, GpStatus& status) {
    std::unique_lock guard(FLock);
    TBandChunk& slot = FSlots[static_cast<size_t>(band) % FSlots.size()];
    FChanged.wait(guard, [&] { return FAbort || slot.Ready; });
    if (!slot.Ready) {
      status = FFailure;
      return nullptr;
    }
    status = slot.Status;
    return status == GpStatus::Ok ? &slot : nullptr;
  }

  void Release(int band) {
    {
      const std::lock_guard guard(FLock);
      FSlots[static_cast<size_t>(band) % FSlots.size()].Ready = false;
      ++FWritten;
    }
    FChanged.notify_all();
  }

 private:
  void Work() {
    try {
      TBandCompressor compressor(FImage, FCompression, FMemLevel, FBandRows);
      const GpStatus initStatus = compressor.Init();
      if (initStatus != GpStatus::Ok) return Fail(initStatus);
      for (;;) {
        int band = 0;
        {
          std::unique_lock guard(FLock);
          FChanged.wait(guard, [&] {
            return FAbort || FNext >= FBandCount ||
                   static_cast<size_t>(FNext - FWritten) < FSlots.size();
          });
          if (FAbort || FNext >= FBandCount) return;
          band = FNext++;
        }
        TBandChunk& slot = FSlots[static_cast<size_t>(band) % FSlots.size()];
        slot.Status = compressor.Compress(band, FBandCount, slot);
        {
          const std::lock_guard guard(FLock);
          slot.Ready = true;
        }
        FChanged.notify_all();
      }
    } catch (const std::bad_alloc&) {
      Fail(GpStatus::OutOfMemory);
    }
  }

  void Fail(GpStatus status) {
    {
      const std::lock_guard guard(FLock);
      if (!FAbort) FFailure = status;
      FAbort = true;
    }
    FChanged.notify_all();
  }

  const GpImage& FImage;
  const PngCompression& FCompression;
  const int FMemLevel;
  const int FBandRows;
  const int FBandCount;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TBandChunk> FSlots;
  int FNext = 0;
  int FWritten = 0;
  bool FAbort = false;
  GpStatus FFailure = GpStatus::GenericError;
  std::vector<std::jthread> FWorkers;  // last, so that it is joined first
};

GpStatus WriteHeader(const GpImage& image, IStream& stream) {
  uint8_t head[sizeof kSignature + kChunkHeadBytes + 13 + kChunkCrcBytes] = {};
  std::memcpy(head, kSignature, sizeof kSignature);
  uint8_t* ihdr = head + sizeof kSignature;
  uint8_t* data = ihdr + kChunkHeadBytes;
  PutU32(data, static_cast<uint32_t>(image.Width()));
  PutU32(data + 4, static_cast<uint32_t>(image.Height()));
  data[8] = 8;   // bits per sample
  data[9] = 6;   // colour type: RGB with alpha
  data[10] = 0;  // deflate
  data[11] = 0;  // adaptive filtering with the five basic filters
  data[12] = 0;  // not interlaced
  FrameChunk(ihdr, "IHDR", 13);
  return WriteAll(stream, head, sizeof head) ? GpStatus::Ok : GpStatus::Win32Error;
}

GpStatus WriteTrailer(uLong adler, IStream& stream) {
  uint8_t tail[2 * (kChunkHeadBytes + kChunkCrcBytes) + 4] = {};
  PutU32(tail + kChunkHeadBytes, static_cast<uint32_t>(adler));
  FrameChunk(tail, "IDAT", 4);
  FrameChunk(tail + kChunkHeadBytes + 4 + kChunkCrcBytes, "IEND", 0);
  return WriteAll(stream, tail, sizeof tail) ? GpStatus::Ok : GpStatus::Win32Error;
}

GpStatus WriteBand(const TBandChunk& chunk, uLong& adler, IStream& stream) {
  adler = adler32_combine(adler, chunk.Adler, static_cast<z_off_t>(chunk.RawBytes));
  return WriteAll(stream, chunk.Bytes.data(), chunk.Length) ? GpStatus::Ok : GpStatus::Win32Error;
}

GpStatus EncodeBands(const GpImage& image, IStream& stream, const PngEncoderSettings& settings) {
  const size_t rowBytes = 1 + static_cast<size_t>(image.Width()) * 4;
  const int bandRows = static_cast<int>(
      std::clamp<size_t>(settings.BandBytes / rowBytes, 1, static_cast<size_t>(image.Height())));
  const int bandCount = (image.Height() + bandRows - 1) / bandRows;
  unsigned threads = settings.Threads != 0 ? settings.Threads
                                           : std::min(static_cast<unsigned>(ProcessorCount()),
                                                      std::max(settings.MaxThreads, 1u));
  threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(bandCount));

  const PngCompression& compression = ChooseCompression(image, settings, bandRows, bandCount);
  GpStatus status = WriteHeader(image, stream);
  if (status != GpStatus::Ok) return status;
  uLong adler = adler32(0, nullptr, 0);

  if (threads > 1) {
    TBandPipeline pipeline(image, compression, settings.ZlibMemLevel, bandRows, bandCount, threads);
    if (pipeline.Started()) {
      for (int band = 0; band < bandCount; ++band) {
        const TBandChunk* chunk = pipeline.Next(band, status);
        if (chunk == nullptr) return status;
        status = WriteBand(*chunk, adler, stream);
        if (status != GpStatus::Ok) return status;
        pipeline.Release(band);
      }
      return WriteTrailer(adler, stream);
    }
  }

  TBandCompressor compressor(image, compression, settings.ZlibMemLevel, bandRows);
  status = compressor.Init();
  if (status != GpStatus::Ok) return status;
  TBandChunk chunk;
  for (int band = 0; band < bandCount; ++band) {
    status = compressor.Compress(band, bandCount, chunk);
    if (status == GpStatus::Ok) status = WriteBand(chunk, adler, stream);
    if (status != GpStatus::Ok) return status;
  }
  return WriteTrailer(adler, stream);
}

}  // namespace

GpStatus EncodePng(const GpImage& image, IStream& stream,
                   const PngEncoderSettings& settings) noexcept {
  if (!image.HasImage()) return GpStatus::WrongState;
  try {
    return EncodeBands(image, stream, settings);
  } catch (const std::bad_alloc&) {
    return GpStatus::OutOfMemory;
  } catch (...) {
    // A stream that throws instead of reporting a short write.
    return GpStatus::Win32Error;
  }
}
