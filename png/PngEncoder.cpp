#include "png/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "png/PngCompressionChoice.h"
#include "png/PngEncoderDeflate.h"
#include "png/PngFilters.h"
#include "png/PngFormat.h"
#include "png/PngPixels.h"
#include "system/ParallelRanges.h"

// The picture is cut into bands of whole rows. Each band is filtered and compressed on its
// own, its first row filtered without the row above and its deflate data starting with an
// empty window, so that bands concatenate into one valid zlib stream whose Adler-32 is
// combined from the bands' and a reader can inflate and unfilter bands side by side. A
// band may be compressed in parts side by side (see TPictureCut); each part becomes one
// IDAT chunk, CRC included, so the writer only copies finished chunks to the stream in
// order.
//
// After the IDAT chunks comes a private chunk, piNX (ancillary, unsafe to copy, so that
// an editor that changes the pixels drops it), that indexes the bands; all big-endian
// 32-bit: the band count N, then for each band the offset of its first deflate byte in
// the zlib stream (the IDAT data joined, zlib header included) and its first row, then
// the length of the whole zlib stream.

namespace {

constexpr size_t kChunkHeadBytes = 8;  // length, type
constexpr size_t kChunkCrcBytes = 4;
// CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (fastest, check bits).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
constexpr size_t kAdlerBytes = 4;

// Fills in the length, type and CRC around dataLength bytes at chunk + 8; the CRC.
uint32_t FrameChunk(uint8_t* chunk, const char* type, size_t dataLength) {
  PutBigEndian32(chunk, static_cast<uint32_t>(dataLength));
  std::memcpy(chunk + 4, type, 4);
  const uint32_t crc = PngCrc({chunk + 4, 4 + dataLength});
  PutBigEndian32(chunk + kChunkHeadBytes + dataLength, crc);
  return crc;
}

bool WriteAll(TPngByteSink& sink, const uint8_t* bytes, size_t count) {
  return sink.Write(bytes, count);
}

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

// How a band's rows are compressed: by the compression's own way (a trial on the band
// picks zlib or libdeflate when it has one), or, for a band in parts, by the way a trial
// on the band picked before its parts.
enum class TPartWay { Own, Zlib, Libdeflate };

// Rows compressed together into one IDAT chunk. A band's first part starts afresh; a
// later part's first row refers to the row above, and its zlib data may refer to the
// band's filtered bytes before it, so that a band costs what one stream would and yet is
// compressed on several threads.
struct TPicturePart {
  int FirstRow = 0;
  int EndRow = 0;
  int BandFirstRow = 0;
  int Band = 0;
  int InBand = 0;  // the part's place among the band's parts
  bool StartsBand() const { return InBand == 0; }
};

// The trial on a band in parts: zlib's and libdeflate's output for the band's first
// bytes, each made by a task of its own, and the way that won once both are done. The
// winner's output is the start of the band's first part. The winner's time also tells how
// long the band's parts will take, so that the longest go first; it never changes bytes.
struct TBandTrial {
  std::vector<uint8_t> Output[2];  // by zlib, by libdeflate
  double Seconds[2] = {};
  size_t RawBytes = 0;
  int Done = 0;
  TPartWay Way = TPartWay::Own;  // Own when both failed: each part then tries on its own

  void Decide() {
    const std::vector<uint8_t>& byZlib = Output[0];
    const std::vector<uint8_t>& byLibdeflate = Output[1];
    if (byZlib.empty() && byLibdeflate.empty()) return;
    Way = !byZlib.empty() && (byLibdeflate.empty() || byZlib.size() <= byLibdeflate.size())
              ? TPartWay::Zlib
              : TPartWay::Libdeflate;
  }
  double SecondsPerRawByte() const {
    if (Way == TPartWay::Own || RawBytes == 0) return 0;
    return Seconds[Way == TPartWay::Zlib ? 0 : 1] / static_cast<double>(RawBytes);
  }
  const std::vector<uint8_t>& Head() const { return Output[Way == TPartWay::Zlib ? 0 : 1]; }
};

// The work of a save: first, for bands in parts under a trial, the two trials of each
// band, then the parts in order. The cut does not depend on the trials, so that a band's
// parts may start as soon as its own trial is done: a band that libdeflate wins, which
// takes no dictionary, has its parts compressed in runs of FreshRunParts, each run by
// its first part, the others left empty.
struct TPictureCut {
  size_t RowBytes = 1;  // a filtered row: its filter byte and pixels
  int BandRows = 1;
  int BandCount = 1;
  int PartRows = 1;
  int MostPartRows = 1;  // of a part, or of a run of parts compressed together
  int FreshRunParts = 1;
  bool Tried = false;
  std::vector<TPicturePart> Parts;
  int PartCount() const { return static_cast<int>(Parts.size()); }
  int TrialCount() const { return Tried ? 2 * BandCount : 0; }
  int TaskCount() const { return TrialCount() + PartCount(); }

  // The end of the rows that a part compresses: its own, or in a band that libdeflate
  // won its run's; its first row for a part of a run after the first, which is empty.
  int CompressedEndRow(int index, TPartWay way) const {
    const TPicturePart& part = Parts[static_cast<size_t>(index)];
    if (way != TPartWay::Libdeflate) return part.EndRow;
    if (part.InBand % FreshRunParts != 0) return part.FirstRow;
    int endRow = part.EndRow;
    for (size_t next = static_cast<size_t>(index) + 1;
         next < Parts.size() && Parts[next].Band == part.Band &&
         Parts[next].InBand % FreshRunParts != 0;
         ++next) {
      endRow = Parts[next].EndRow;
    }
    return endRow;
  }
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

// zlib's window: the filtered bytes before a part that its matches may reach.
constexpr size_t kWindowBytes = size_t{1} << MAX_WBITS;

// Filters and compresses parts of bands, and the trials of bands in parts, one after
// another, into their chunks.
class TBandCompressor {
 public:
  // Throws std::bad_alloc.
  TBandCompressor(const TPngPixels& image, const TPngCompression& compression, int zlibMemLevel,
                  const TPictureCut& cut)
      : FImage(image),
        FFilter(compression.Filter, static_cast<size_t>(image.Width())),
        FDeflater(compression, zlibMemLevel),
        FCut(cut) {}

  // Throws std::bad_alloc.
  TPngError Init() {
    const size_t rowBytes = FFilter.FilteredBytes();
    // The rows before a part that fill the window, the one above them included.
    FWindowRows = static_cast<int>((kWindowBytes + rowBytes - 1) / rowBytes);
    // zlib takes the rows one at a time; libdeflate needs the whole part filtered.
    const size_t partRows = FDeflater.Streams() ? 1 : static_cast<size_t>(FCut.MostPartRows);
    FFiltered.resize(rowBytes * (static_cast<size_t>(FWindowRows) + partRows));
    return FDeflater.Init();
  }

  // One of a band's two trials, on its first part's first bytes (as in a band of one
  // part): by zlib when which is 0, by libdeflate when 1. A failed one leaves no output.
  // Throws std::bad_alloc.
  void Try(int band, int which, TBandTrial& trial) {
    const size_t rowBytes = FFilter.FilteredBytes();
    const int firstRow = band * FCut.BandRows;
    const int bandEndRow = std::min(firstRow + FCut.BandRows, FImage.Height());
    const size_t bytes =
        std::min(FDeflater.TrialBytes(rowBytes * static_cast<size_t>(bandEndRow - firstRow)),
                 rowBytes * static_cast<size_t>(std::min(FCut.PartRows, bandEndRow - firstRow)));
    const int trialRows = static_cast<int>((bytes + rowBytes - 1) / rowBytes);
    uint8_t* rows = FFiltered.data();
    for (int y = firstRow; y < firstRow + trialRows; ++y) {
      FFilter.Filter(FImage.Row(y), y > firstRow ? FImage.Row(y - 1) : nullptr,
                     rows + rowBytes * static_cast<size_t>(y - firstRow));
    }
    std::vector<uint8_t>& output = trial.Output[which];
    output.resize(FDeflater.Bound(bytes));
    const size_t length =
        which == 0
            ? FDeflater.DeflateWithZlib(rows, bytes, false, output.data(), {})
            : FDeflater.DeflateWithLibdeflate(rows, bytes, false, output.data(), output.size());
    output.resize(length);
    // Both trials of a band cover the same bytes; one of them says how many.
    if (which == 0) trial.RawBytes = bytes;
  }

  // trial: the band's, for a band in parts under a trial, decided. Throws std::bad_alloc.
  TPngError Compress(int index, const TBandTrial* trial, TPartChunk& chunk) {
    const TPicturePart& part = FCut.Parts[static_cast<size_t>(index)];
    const TPartWay way = trial != nullptr ? trial->Way : TPartWay::Own;
    const int endRow = FCut.CompressedEndRow(index, way);
    if (endRow == part.FirstRow) {
      chunk.Length = 0;  // compressed by the first part of its run
      return TPngError::None;
    }
    const int bandFirstRow = part.BandFirstRow;
    const int firstRow = part.FirstRow;
    const size_t rowBytes = FFilter.FilteredBytes();
    const size_t rawBytes = rowBytes * static_cast<size_t>(endRow - firstRow);
    const size_t head = kChunkHeadBytes + (index == 0 ? sizeof kZlibHeader : 0);
    const bool last = endRow == FImage.Height();
    const bool goesOn = part.StartsBand() && way != TPartWay::Own;
    const size_t startBytes = goesOn ? trial->Head().size() : 0;
    // The last chunk also takes the zlib stream's Adler-32.
    const size_t wanted =
        head + startBytes + FDeflater.Bound(rawBytes) + kChunkCrcBytes + (last ? kAdlerBytes : 0);
    if (chunk.Bytes.Size() < wanted) chunk.Bytes.Grow(wanted);
    const size_t room = wanted - head - kChunkCrcBytes - (last ? kAdlerBytes : 0);
    if (index == 0) {
      std::memcpy(chunk.Bytes.Data() + kChunkHeadBytes, kZlibHeader, sizeof kZlibHeader);
    }
    uint8_t* out = chunk.Bytes.Data() + head;
    // A band's first row never refers to the row above, so that the band unfilters on
    // its own; the rows of its later parts are filtered as they would be in one stream.
    const auto filterRows = [&](int from, int to, uint8_t* into) {
      for (int y = from; y < to; ++y) {
        FFilter.Filter(FImage.Row(y), y > bandFirstRow ? FImage.Row(y - 1) : nullptr,
                       into + rowBytes * static_cast<size_t>(y - from));
      }
    };
    // The band's rows before the part, filtered again, are zlib's dictionary.
    const int windowFirstRow =
        way == TPartWay::Libdeflate ? firstRow : std::max(bandFirstRow, firstRow - FWindowRows);
    const size_t windowBytes = rowBytes * static_cast<size_t>(firstRow - windowFirstRow);
    filterRows(windowFirstRow, firstRow, FFiltered.data());
    const std::span<const uint8_t> window(FFiltered.data(), windowBytes);
    uint8_t* rows = FFiltered.data() + windowBytes;
    uint32_t adler = 1;  // the Adler-32 of no bytes
    size_t deflated = 0;
    if (way != TPartWay::Own) {
      filterRows(firstRow, endRow, rows);
      adler = PngAdler32({rows, rawBytes}, adler);
      // A band's first part goes on from its trial's output.
      size_t done = 0;
      size_t doneRaw = 0;
      if (goesOn) {
        done = startBytes;
        doneRaw = trial->RawBytes;
        std::memcpy(out, trial->Head().data(), done);
      }
      const size_t more = way == TPartWay::Zlib
                              ? FDeflater.DeflateWithZlib(
                                    rows + doneRaw, rawBytes - doneRaw, last, out + done,
                                    std::span<const uint8_t>(window.data(), windowBytes + doneRaw))
                              : FDeflater.DeflateWithLibdeflate(rows + doneRaw, rawBytes - doneRaw,
                                                                last, out + done, room - done);
      deflated = more == 0 ? 0 : done + more;
    } else if (FDeflater.Streams()) {
      if (!FDeflater.Begin(out, room, rawBytes, window)) {
        return TPngError::DeflateFailed;
      }
      for (int y = firstRow; y < endRow; ++y) {
        filterRows(y, y + 1, rows);
        adler = PngAdler32({rows, rowBytes}, adler);
        if (!FDeflater.Add(rows, rowBytes)) return TPngError::DeflateFailed;
      }
      deflated = FDeflater.End(last, out);
    } else {
      filterRows(firstRow, endRow, rows);
      adler = PngAdler32({rows, rawBytes}, adler);
      deflated = FDeflater.Deflate(rows, rawBytes, last, out, window);
    }
    if (deflated == 0) return TPngError::DeflateFailed;
    chunk.Crc = FrameChunk(chunk.Bytes.Data(), "IDAT", head - kChunkHeadBytes + deflated);
    chunk.Length = head + deflated + kChunkCrcBytes;
    chunk.DeflateBytes = deflated;
    chunk.Adler = adler;
    chunk.RawBytes = rawBytes;
    chunk.EndsStream = last;
    return TPngError::None;
  }

 private:
  const TPngPixels& FImage;
  TPngRowFilter FFilter;
  TBandDeflater FDeflater;
  const TPictureCut& FCut;
  int FWindowRows = 0;
  std::vector<uint8_t> FFiltered;
};

// How far past the part that the writer waits for the workers may go, beyond one part
// per thread. Parts taken in order need only enough to keep the threads busy while the
// writer copies. When the longest go first, enough that they may (a 5 Mpx photograph has
// 38 parts): with two, a 5 Mpx photograph's threads stood idle for a quarter of its save
// behind a band's slow parts. A finished part holds only its compressed bytes, whose
// buffer a later part takes over once they are written.
constexpr int kPartsAheadInOrder = 2;
constexpr int kPartsAheadLongestFirst = 48;

// Runs the trials and compresses the parts on worker threads and hands the parts over in
// order. The trials go first, in order. Then, of the parts whose band's trial is decided,
// a worker takes the one that the trial's time says will take longest: on 15 threads the
// parts of a band of sand or of a band that libdeflate compresses in one run took up to
// four times as long as others, and taken in order they were the last to finish. The
// other bands' parts fill the time beside them.
class TBandPipeline {
 public:
  TBandPipeline(const TPngPixels& image, const TPngCompression& compression, int memLevel,
                const TPictureCut& cut, std::vector<TBandTrial>& trials, unsigned threads)
      : FImage(image),
        FCompression(compression),
        FMemLevel(memLevel),
        FCut(cut),
        FTrials(trials),
        FChunks(static_cast<size_t>(cut.PartCount())),
        FTaken(static_cast<size_t>(cut.PartCount()), false),
        FReady(static_cast<size_t>(cut.PartCount()), false),
        FAhead(static_cast<int>(threads) +
               (cut.Tried ? kPartsAheadLongestFirst : kPartsAheadInOrder)) {
    try {
      FWorkers.reserve(threads);
      for (unsigned i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still finish the work.
    } catch (...) {
      // The workers already started are joined as FWorkers goes: they must stop first.
      Stop();
      throw;
    }
  }
  TBandPipeline(const TBandPipeline&) = delete;
  TBandPipeline& operator=(const TBandPipeline&) = delete;
  // The workers are joined as FWorkers goes, before anything they use.
  ~TBandPipeline() { Stop(); }

  bool Started() const { return !FWorkers.empty(); }

  // The next part's chunk in order (empty for a part compressed with an earlier one), or
  // null with status set when the work failed. The chunk stays valid until Release.
  TPartChunk* Next(int part, TPngError& status) {
    std::unique_lock guard(FLock);
    FChanged.wait(guard, [&] { return FAbort || FReady[static_cast<size_t>(part)]; });
    if (!FReady[static_cast<size_t>(part)]) {
      status = FFailure;
      return nullptr;
    }
    TPartChunk& chunk = FChunks[static_cast<size_t>(part)];
    status = chunk.Status;
    return status == TPngError::None ? &chunk : nullptr;
  }

  void Release(int part) {
    {
      const std::lock_guard guard(FLock);
      TChunkBuffer& bytes = FChunks[static_cast<size_t>(part)].Bytes;
      if (bytes.Size() > 0) FSpareBuffers.push_back(std::move(bytes));
      FWritten = part + 1;
    }
    FChanged.notify_all();
  }

 private:
  static constexpr int kNone = -1;

  // The part to take next, or kNone while none may be taken. Called under FLock.
  int PickPart() const {
    const int end = std::min(FCut.PartCount(), FWritten + FAhead);
    int first = kNone;
    int longest = kNone;
    double longestSeconds = -1;
    for (int part = FLowestUntaken; part < end; ++part) {
      if (FTaken[static_cast<size_t>(part)]) continue;
      if (first == kNone) first = part;
      if (!FCut.Tried) break;
      const TPicturePart& piece = FCut.Parts[static_cast<size_t>(part)];
      const TBandTrial& trial = FTrials[static_cast<size_t>(piece.Band)];
      if (trial.Done < 2) continue;
      size_t rawBytes = FCut.RowBytes * static_cast<size_t>(FCut.CompressedEndRow(part, trial.Way) -
                                                            piece.FirstRow);
      if (piece.StartsBand() && trial.Way != TPartWay::Own) {
        rawBytes -= std::min(rawBytes, trial.RawBytes);
      }
      const double seconds = trial.SecondsPerRawByte() * static_cast<double>(rawBytes);
      if (seconds > longestSeconds) {
        longest = part;
        longestSeconds = seconds;
      }
    }
    // Until a band's trial is decided, its parts wait in order.
    return longest != kNone ? longest : first;
  }

  void Work() {
    try {
      TBandCompressor compressor(FImage, FCompression, FMemLevel, FCut);
      const TPngError initStatus = compressor.Init();
      if (initStatus != TPngError::None) return Fail(initStatus);
      const int trials = FCut.TrialCount();
      for (;;) {
        int trialTask = kNone;
        int part = kNone;
        {
          std::unique_lock guard(FLock);
          FChanged.wait(guard, [&] {
            if (FAbort || FNextTrial < trials) return true;
            part = PickPart();
            return part != kNone || FLowestUntaken >= FCut.PartCount();
          });
          if (FAbort) return;
          if (FNextTrial < trials) {
            trialTask = FNextTrial++;
          } else if (part == kNone) {
            return;
          } else {
            FTaken[static_cast<size_t>(part)] = true;
            if (!FSpareBuffers.empty()) {
              FChunks[static_cast<size_t>(part)].Bytes = std::move(FSpareBuffers.back());
              FSpareBuffers.pop_back();
            }
            while (FLowestUntaken < FCut.PartCount() &&
                   FTaken[static_cast<size_t>(FLowestUntaken)]) {
              ++FLowestUntaken;
            }
          }
        }
        if (trialTask != kNone) {
          TBandTrial& trial = FTrials[static_cast<size_t>(trialTask / 2)];
          const auto start = std::chrono::steady_clock::now();
          compressor.Try(trialTask / 2, trialTask % 2, trial);
          const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
          {
            const std::lock_guard guard(FLock);
            trial.Seconds[trialTask % 2] = took.count();
            if (++trial.Done == 2) trial.Decide();
          }
          FChanged.notify_all();
          continue;
        }
        const TBandTrial* trial = nullptr;
        if (FCut.Tried) {
          // The band's trials were taken before any part, so they are under way.
          const size_t band = static_cast<size_t>(FCut.Parts[static_cast<size_t>(part)].Band);
          std::unique_lock guard(FLock);
          FChanged.wait(guard, [&] { return FAbort || FTrials[band].Done == 2; });
          if (FAbort) return;
          trial = &FTrials[band];
        }
        TPartChunk& chunk = FChunks[static_cast<size_t>(part)];
        chunk.Status = compressor.Compress(part, trial, chunk);
        {
          const std::lock_guard guard(FLock);
          FReady[static_cast<size_t>(part)] = true;
        }
        FChanged.notify_all();
      }
    } catch (const std::bad_alloc&) {
      Fail(TPngError::OutOfMemory);
    } catch (...) {
      // Nothing else is thrown today; one that were would end the program on this thread.
      Fail(TPngError::DeflateFailed);
    }
  }

  void Stop() noexcept {
    {
      const std::lock_guard guard(FLock);
      FAbort = true;
    }
    FChanged.notify_all();
  }

  void Fail(TPngError status) {
    {
      const std::lock_guard guard(FLock);
      if (!FAbort) FFailure = status;
      FAbort = true;
    }
    FChanged.notify_all();
  }

  const TPngPixels& FImage;
  const TPngCompression& FCompression;
  const int FMemLevel;
  const TPictureCut& FCut;
  std::vector<TBandTrial>& FTrials;  // by band; read by the parts once decided
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TPartChunk> FChunks;  // by part
  // Buffers of written parts, for the parts taken next: a buffer's pages, once touched,
  // stay in use (a fresh buffer a part gave an 18 Mpx photograph's save 4 MiB more).
  std::vector<TChunkBuffer> FSpareBuffers;
  std::vector<bool> FTaken;  // by part
  std::vector<bool> FReady;  // by part
  const int FAhead;
  int FNextTrial = 0;
  int FLowestUntaken = 0;
  int FWritten = 0;  // the parts the writer is done with
  bool FAbort = false;
  TPngError FFailure = TPngError::DeflateFailed;
  std::vector<std::jthread> FWorkers;  // last, so that it is joined first
};

TPngError WriteHeader(const TPngPixels& image, TPngByteSink& stream) {
  uint8_t head[sizeof kPngSignature + kChunkHeadBytes + 13 + kChunkCrcBytes] = {};
  std::memcpy(head, kPngSignature, sizeof kPngSignature);
  uint8_t* ihdr = head + sizeof kPngSignature;
  uint8_t* data = ihdr + kChunkHeadBytes;
  PutBigEndian32(data, static_cast<uint32_t>(image.Width()));
  PutBigEndian32(data + 4, static_cast<uint32_t>(image.Height()));
  data[8] = 8;   // bits per sample
  data[9] = 6;   // colour type: RGB with alpha
  data[10] = 0;  // deflate
  data[11] = 0;  // adaptive filtering with the five basic filters
  data[12] = 0;  // not interlaced
  FrameChunk(ihdr, "IHDR", 13);
  return WriteAll(stream, head, sizeof head) ? TPngError::None : TPngError::WriteFailed;
}

// Writes the parts' chunks in order (an empty part has none), the zlib stream's Adler-32
// at the end of the one that ends it, then the band index and IEND.
class TBandWriter {
 public:
  // Throws std::bad_alloc.
  TBandWriter(TPngByteSink& stream, const TPictureCut& cut)
      : FStream(stream),
        FCut(cut),
        FIndex(kChunkHeadBytes + 4 + 8 * static_cast<size_t>(cut.BandCount) + 4 + kChunkCrcBytes) {
    PutBigEndian32(FIndex.data() + kChunkHeadBytes, static_cast<uint32_t>(cut.BandCount));
  }

  TPngError Write(int index, TPartChunk& chunk) {
    if (chunk.Length == 0) return TPngError::None;
    FAdler = adler32_combine(FAdler, chunk.Adler, static_cast<z_off_t>(chunk.RawBytes));
    const TPicturePart& part = FCut.Parts[static_cast<size_t>(index)];
    if (part.StartsBand()) {
      uint8_t* entry = FIndex.data() + kChunkHeadBytes + 4 + 8 * static_cast<size_t>(part.Band);
      PutBigEndian32(entry, static_cast<uint32_t>(FZlibBytes));
      PutBigEndian32(entry + 4, static_cast<uint32_t>(part.FirstRow));
    }
    FZlibBytes += chunk.DeflateBytes;
    if (chunk.EndsStream) {
      // In place of the CRC, which is extended over the Adler-32 (the worker left room).
      uint8_t* data = chunk.Bytes.Data() + kChunkHeadBytes;
      const size_t dataBytes = chunk.Length - kChunkHeadBytes - kChunkCrcBytes;
      uint8_t adler[kAdlerBytes];
      PutBigEndian32(adler, static_cast<uint32_t>(FAdler));
      std::memcpy(data + dataBytes, adler, kAdlerBytes);
      PutBigEndian32(data + dataBytes + kAdlerBytes,
                     static_cast<uint32_t>(
                         crc32_combine(chunk.Crc, crc32(0, adler, kAdlerBytes), kAdlerBytes)));
      PutBigEndian32(chunk.Bytes.Data(), static_cast<uint32_t>(dataBytes + kAdlerBytes));
      chunk.Length += kAdlerBytes;
      FZlibBytes += kAdlerBytes;
    }
    return WriteAll(FStream, chunk.Bytes.Data(), chunk.Length) ? TPngError::None
                                                               : TPngError::WriteFailed;
  }

  TPngError Finish() {
    // Offsets past 4 GiB do not fit the index; such a file goes without one.
    if (FZlibBytes <= UINT32_MAX) {
      const size_t dataBytes = FIndex.size() - kChunkHeadBytes - kChunkCrcBytes;
      PutBigEndian32(FIndex.data() + kChunkHeadBytes + dataBytes - 4,
                     static_cast<uint32_t>(FZlibBytes));
      FrameChunk(FIndex.data(), "piNX", dataBytes);
      if (!WriteAll(FStream, FIndex.data(), FIndex.size())) return TPngError::WriteFailed;
    }
    uint8_t end[kChunkHeadBytes + kChunkCrcBytes] = {};
    FrameChunk(end, "IEND", 0);
    return WriteAll(FStream, end, sizeof end) ? TPngError::None : TPngError::WriteFailed;
  }

 private:
  TPngByteSink& FStream;
  const TPictureCut& FCut;
  std::vector<uint8_t> FIndex;  // the index chunk, filled in as bands are written
  uLong FAdler = adler32(0, nullptr, 0);
  uint64_t FZlibBytes = sizeof kZlibHeader;
};

// Bands of about BandBytes. A picture of fewer than parallelParts bands has its bands
// cut into parts of at least PartBytes, for work on about that many threads; under a
// trial, a band that libdeflate wins has its parts compressed in runs of at least
// FreshPartBytes, since libdeflate takes no dictionary and each run starts with an empty
// window. Nothing here depends on the threads at hand, so that the file is the same on
// any machine.
TPictureCut CutPicture(const TPngPixels& image, const TPngCompression& compression,
                       int parallelParts) {
  const size_t rowBytes = 1 + static_cast<size_t>(image.Width()) * 4;
  const int height = image.Height();
  TPictureCut cut;
  cut.RowBytes = rowBytes;
  cut.BandRows = static_cast<int>(
      std::clamp<size_t>(compression.BandBytes / rowBytes, 1, static_cast<size_t>(height)));
  cut.BandCount = (height + cut.BandRows - 1) / cut.BandRows;
  // Parts for about parallelParts threads, of at least partBytes each.
  const auto partRowsOf = [&](size_t partBytes) {
    if (partBytes == 0) return cut.BandRows;
    const int mostParts = static_cast<int>(
        std::clamp<size_t>(static_cast<size_t>(cut.BandRows) * rowBytes / partBytes, 1,
                           static_cast<size_t>(cut.BandRows)));
    const int parts =
        std::clamp((std::max(parallelParts, 1) + cut.BandCount - 1) / cut.BandCount, 1, mostParts);
    return (cut.BandRows + parts - 1) / parts;
  };
  cut.PartRows = partRowsOf(compression.PartBytes);
  cut.Tried = cut.PartRows < cut.BandRows && compression.Deflater == TPngDeflater::Trial;
  if (cut.Tried) {
    const int freshRows = std::max(cut.PartRows, partRowsOf(compression.FreshPartBytes));
    cut.FreshRunParts = (freshRows + cut.PartRows - 1) / cut.PartRows;
  }
  for (int band = 0; band < cut.BandCount; ++band) {
    const int bandFirstRow = band * cut.BandRows;
    const int bandEndRow = std::min(bandFirstRow + cut.BandRows, height);
    for (int firstRow = bandFirstRow, inBand = 0; firstRow < bandEndRow;
         firstRow += cut.PartRows, ++inBand) {
      cut.Parts.push_back(
          {firstRow, std::min(firstRow + cut.PartRows, bandEndRow), bandFirstRow, band, inBand});
    }
    // The longest part, or run of parts compressed together.
    cut.MostPartRows = std::max(
        cut.MostPartRows, std::min(cut.PartRows * cut.FreshRunParts, bandEndRow - bandFirstRow));
  }
  return cut;
}

TPngError EncodeBands(const TPngPixels& image, TPngByteSink& stream,
                      const TPngEncoderSettings& settings) {
  const TPngCompression compression = ChooseCompression(image, settings);
  const TPictureCut cut = CutPicture(image, compression, settings.ParallelParts);
  std::vector<TBandTrial> trials(cut.Tried ? static_cast<size_t>(cut.BandCount) : 0);
  unsigned threads = settings.Threads;
  if (threads == 0) {
    // Each thread holds its compressors and about twice its largest part: the part
    // filtered and its compressed output.
    const size_t rowBytes = 1 + static_cast<size_t>(image.Width()) * 4;
    const size_t eachThread =
        settings.ThreadStateBytes + 2 * rowBytes * static_cast<size_t>(cut.MostPartRows);
    threads = static_cast<unsigned>(std::clamp<size_t>(settings.ThreadsBytes / eachThread, 1,
                                                       static_cast<size_t>(ProcessorCount())));
    if (settings.MaxThreads > 0) threads = std::min(threads, settings.MaxThreads);
  }
  threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(cut.TaskCount()));

  TPngError status = WriteHeader(image, stream);
  if (status != TPngError::None) return status;
  TBandWriter writer(stream, cut);

  if (threads > 1) {
    TBandPipeline pipeline(image, compression, settings.ZlibMemLevel, cut, trials, threads);
    if (pipeline.Started()) {
      for (int part = 0; part < cut.PartCount(); ++part) {
        TPartChunk* chunk = pipeline.Next(part, status);
        if (chunk == nullptr) return status;
        status = writer.Write(part, *chunk);
        if (status != TPngError::None) return status;
        pipeline.Release(part);
      }
      return writer.Finish();
    }
  }

  TBandCompressor compressor(image, compression, settings.ZlibMemLevel, cut);
  status = compressor.Init();
  if (status != TPngError::None) return status;
  for (int task = 0; task < cut.TrialCount(); ++task) {
    TBandTrial& trial = trials[static_cast<size_t>(task / 2)];
    compressor.Try(task / 2, task % 2, trial);
    if (++trial.Done == 2) trial.Decide();
  }
  TPartChunk chunk;
  for (int part = 0; part < cut.PartCount(); ++part) {
    const TBandTrial* trial =
        cut.Tried ? &trials[static_cast<size_t>(cut.Parts[static_cast<size_t>(part)].Band)]
                  : nullptr;
    status = compressor.Compress(part, trial, chunk);
    if (status == TPngError::None) status = writer.Write(part, chunk);
    if (status != TPngError::None) return status;
  }
  return writer.Finish();
}

}  // namespace

TPngError EncodePng(const TPngPixels& image, TPngByteSink& stream,
                    const TPngEncoderSettings& settings) noexcept {
  try {
    return EncodeBands(image, stream, settings);
  } catch (const std::bad_alloc&) {
    return TPngError::OutOfMemory;
  }
}
