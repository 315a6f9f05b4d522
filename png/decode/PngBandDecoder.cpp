#include "png/decode/PngBandDecoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "deflate/DeflateFormat.h"
#include "deflate/DeflateOwners.h"
#include "png/PngBandIndex.h"
#include "png/PngFormat.h"
#include "png/PngPixels.h"
#include "png/decode/PngChunkWalk.h"
#include "png/decode/PngHollowFileCheck.h"
#include "png/decode/PngRowGroupUnfilter.h"
#include "png/decode/PngRowUnfilter.h"
#include "system/OutOfMemory.h"
#include "system/ParallelRanges.h"
#include "system/Progress.h"

namespace {

// picnote writes a few chunks a band; a file with more is left to libpng rather than
// given a long chunk list.
constexpr size_t kMaxChunks = 65536;
constexpr uint32_t kMaxHeaderSide = 0x7FFFFFFF;
constexpr uint8_t kFilterSub = 1;
// Rows are inflated a batch at a time: zlib's fast loop stops 258 bytes short of the end
// of its output, so a row at a time took each row's last bytes on its slow path
// (measured: a 1.3 Mpx photograph's load 3 to 5 % longer).
constexpr size_t kInflateBatchBytes = size_t{32} << 10;
// An empty final block of fixed codes (the final bit, type 1, then the 7-bit end-of-block
// code), put after a copy of a band that is not the last: libdeflate inflates whole
// streams only, and a band ends after its flush on a byte boundary, in no final block.
constexpr uint8_t kEmptyFinalBlock[] = {0x03, 0x00};

// The zlib stream as the IDAT chunks hold it, in pieces.
class TZlibStream {
 public:
  void Append(std::span<const uint8_t> piece) {
    if (piece.empty()) return;
    FStarts.push_back(FLength);
    FPieces.push_back(piece);
    FLength += piece.size();
  }
  uint64_t Length() const { return FLength; }

  // The bytes from offset (below end, end at most Length()) that lie in one piece.
  std::span<const uint8_t> At(uint64_t offset, uint64_t end) const {
    const size_t i = static_cast<size_t>(std::upper_bound(FStarts.begin(), FStarts.end(), offset) -
                                         FStarts.begin()) -
                     1;
    const auto within = static_cast<size_t>(offset - FStarts[i]);
    return FPieces[i].subspan(
        within, static_cast<size_t>(std::min<uint64_t>(FPieces[i].size() - within, end - offset)));
  }
  uint8_t Byte(uint64_t offset) const { return At(offset, offset + 1)[0]; }

 private:
  std::vector<uint64_t> FStarts;
  std::vector<std::span<const uint8_t>> FPieces;
  uint64_t FLength = 0;
};

struct TLayout {
  uint32_t Width = 0;
  uint32_t Height = 0;
  TZlibStream Stream;
  std::span<const uint8_t> Index;
  size_t FirstIdatOffset = 0;  // where the first IDAT chunk starts in the file
};

// IHDR of an 8-bit RGBA picture without interlacing, within the picture limits.
bool ReadHeader(const TPngChunkView& chunk, TLayout& layout) {
  if (chunk.Type != PngChunkType("IHDR") || chunk.Data.size() != kPngIhdrBytes) return false;
  const TPngHeader header = PngHeaderFrom(chunk.Data);
  layout.Width = header.Width;
  layout.Height = header.Height;
  const TPngHeader ours{header.Width, header.Height};  // 8-bit RGBA, not interlaced
  return header.BitDepth == ours.BitDepth && header.ColorType == ours.ColorType &&
         header.Compression == ours.Compression && header.Filter == ours.Filter &&
         header.Interlace == ours.Interlace && layout.Width <= kMaxHeaderSide &&
         layout.Height <= kMaxHeaderSide &&
         CheckPngPictureSize(layout.Width, layout.Height) == TPngError::None;
}

// IHDR, then one run of IDAT, then ancillary chunks holding one band index, then IEND.
// Chunks before the first IDAT are the ones libpng reads and acts on; there picnote
// writes none, so none is taken.
bool ReadLayout(const std::vector<TPngChunkView>& chunks, TLayout& layout) {
  if (chunks.size() < 4 || !ReadHeader(chunks[0], layout)) return false;
  const uint64_t rawBytes = uint64_t{layout.Height} * (uint64_t{layout.Width} * 4 + 1);
  const uint64_t maxIdatBytes = std::max(kLibpngMaxChunkBytes, rawBytes);
  size_t i = 1;
  for (; i < chunks.size() && chunks[i].Type == PngChunkType("IDAT"); ++i) {
    if (chunks[i].Data.size() > maxIdatBytes) return false;
    layout.Stream.Append(chunks[i].Data);
  }
  if (i == 1) return false;
  bool haveIndex = false;
  for (; i + 1 < chunks.size(); ++i) {
    const TPngChunkView& chunk = chunks[i];
    if (IsCriticalPngChunk(chunk.Type) || chunk.Data.size() > kLibpngMaxChunkBytes) return false;
    if (chunk.Type == kPngBandIndexType) {
      if (haveIndex) return false;
      haveIndex = true;
      layout.Index = chunk.Data;
    }
  }
  return haveIndex && chunks.back().Type == PngChunkType("IEND") && chunks.back().Data.empty();
}

// Bands are inflated from empty windows of 32 KiB, as picnote writes them.
bool HasZlibHeader(const TZlibStream& stream) {
  TZlibHeader header;
  return ReadZlibHeader(stream.Byte(0), stream.Byte(1), header) &&
         header.WindowBits == kDeflateWindowBits && !header.PresetDictionary;
}

// Deflate codes a run of 258 bytes in two bits at best, so no band expands by more: a band
// too short for its rows is refused before the picture is allocated.
bool BandsCanHoldTheirRows(const std::vector<TPngBand>& bands, uint32_t width) {
  const uint64_t rowBytes = uint64_t{width} * 4 + 1;
  return std::all_of(bands.begin(), bands.end(), [rowBytes](const TPngBand& band) {
    return (band.EndOffset - band.ZlibOffset) * kMaxDeflateExpansion >=
           (band.EndRow - band.FirstRow) * rowBytes;
  });
}

// Where the bands of a picture are inflated whole: in the picture's own memory, row y's
// filtered bytes at y * (4 * width + 1), the filter byte of each row above shifting it on.
// The bands' filtered rows then lie side by side without overlapping, and each row is
// unfiltered over its own filtered bytes or ones already read. A band's first row (after
// band 0) could overwrite the end of the band before it, which may not yet be unfiltered,
// so it is written aside and copied in when every band is done; the last band, which would
// reach past the picture, goes into a buffer of its own or a batch at a time (LastBandWhole;
// with the picture's memory made a row longer, the huge page past its end cost a 16 MiB
// picture 2 MiB more). A thread holds only a band's compressed bytes and a row, so a flat
// drawing's bands of 16 MiB go whole too: our 16384 x 16384 transparent drawing loaded in
// 0.2 s rather than 4.0 on one core, 0.15 rather than 2.9 on two, 66 ms rather than 459
// on fifteen (with the stream check below).
struct TWholeBands {
  uint8_t* Block = nullptr;      // the picture's pixels
  uint8_t* FirstRows = nullptr;  // band k's first row at (k - 1) * 4 * width, for k >= 1
  // The compressed bytes of the longest band: each thread takes room for them once, as
  // room grown band by band stayed taken, and cost a 22 Mpx photograph 2 MiB a thread
  // rather than 0.6. A thread a processor then holds at most some 1 MiB each, and no more
  // in all than about the file: a 2048 x 2048 picture of 16 bands that fails in its last
  // took 21.8 MiB on 15 threads, by zlib 17.9 (a 22 Mpx photograph 83 MiB against 73).
  size_t MostPackedBytes = 0;
};

size_t MostPackedBytes(const std::vector<TPngBand>& bands) {
  uint64_t most = 1;
  for (const TPngBand& band : bands) most = std::max(most, band.EndOffset - band.ZlibOffset);
  return static_cast<size_t>(most);
}

// Whether the bands are inflated whole into the picture (TWholeBands): each band's
// compressed bytes at most kPngWholeBandBytes, a band's first row set aside only where it
// meets the band before (the filter bytes of the rows above it are at most a row), and
// those rows at most an eighth of the picture. Otherwise they go a batch of rows at a time,
// as any other banded file would.
bool InflatesWhole(const std::vector<TPngBand>& bands, uint32_t width, uint32_t height) {
  const uint64_t rowBytes = uint64_t{width} * 4 + 1;
  return bands.back().FirstRow <= rowBytes - 1 && (bands.size() - 1) * 8 <= height &&
         std::all_of(bands.begin(), bands.end(), [](const TPngBand& band) {
           return band.EndOffset - band.ZlibOffset <= kPngWholeBandBytes;
         });
}

// The last band's filtered rows would reach past the picture by a byte a row: it is
// inflated whole into a buffer of its own when that holds at most kPngWholeBandBytes,
// otherwise (a flat drawing's band of up to 16 MiB) a batch of rows at a time.
bool LastBandWhole(const TPngBand& band, size_t rowBytes) {
  return uint64_t{band.EndRow - band.FirstRow} * rowBytes <= kPngWholeBandBytes;
}

// Inflates bands one at a time, straight into the picture's rows. Where InflatesWhole
// says so, each band is inflated whole by libdeflate into the picture (TWholeBands) from a
// copy of its compressed bytes; otherwise a batch of rows at a time by a raw zlib inflate
// state into a small buffer of its own. Both stop at the same bytes: libdeflate, given the band and
// an empty final block, succeeds only when the band ends its rows at a block boundary on a byte
// boundary in no final block and the appended block is read whole, which the zlib path checks from
// zlib's state. (libdeflate reads a few codes that zlib refuses, such as lengths 286 and 287 and
// distances 30 and 31; a band that used them would still have to match the Adler-32 of the whole
// stream.)
class TBandInflater {
 public:
  TBandInflater(const TZlibStream& stream, uint32_t width, TPngRaster& image,
                const TWholeBands* whole, const std::atomic<bool>& failed)
      : FSource(stream),
        FImage(image),
        FWholeBands(whole),
        FFailed(failed),
        FRowBytes(size_t{width} * 4 + 1),
        FBatchRows(static_cast<uint32_t>(std::max<size_t>(1, kInflateBatchBytes / FRowBytes))) {}
  TBandInflater(const TBandInflater&) = delete;
  TBandInflater& operator=(const TBandInflater&) = delete;

  // False on any doubt, or as soon as another band has failed; adler is then untouched.
  bool Decode(const TPngBand& band, size_t index, bool last, uLong& adler) {
    if (FFailed.load(std::memory_order_relaxed)) return false;
    if (FWholeBands != nullptr && (!last || LastBandWhole(band, FRowBytes))) {
      return DecodeWhole(band, index, last, adler);
    }
    return DecodeInBatches(band, index, last, adler);
  }

 private:
  bool DecodeWhole(const TPngBand& band, size_t index, bool last, uLong& adler) {
    if (!FDecompressor) {
      FDecompressor = MakeLibdeflateDecompressor();
      if (!FDecompressor) return false;
    }
    const auto packedBytes = static_cast<size_t>(band.EndOffset - band.ZlibOffset);
    const size_t rawBytes = size_t{band.EndRow - band.FirstRow} * FRowBytes;
    const size_t inBytes = packedBytes + (last ? 0 : sizeof kEmptyFinalBlock);
    uint8_t* packed =
        Room(FPacked, FPackedBytes, FWholeBands->MostPackedBytes + sizeof kEmptyFinalBlock);
    for (uint64_t offset = band.ZlibOffset; offset < band.EndOffset;) {
      const std::span<const uint8_t> piece = FSource.At(offset, band.EndOffset);
      std::memcpy(packed + (offset - band.ZlibOffset), piece.data(), piece.size());
      offset += piece.size();
    }
    if (!last) std::memcpy(packed + packedBytes, kEmptyFinalBlock, sizeof kEmptyFinalBlock);
    // The last band's filtered rows would reach past the picture's block by a byte a row.
    uint8_t* const rows = last ? Room(FLastBand, FLastBandBytes, rawBytes)
                               : FWholeBands->Block + size_t{band.FirstRow} * FRowBytes;
    size_t read = 0;
    // No count of bytes out: libdeflate then fails unless the band gives exactly its rows.
    if (libdeflate_deflate_decompress_ex(FDecompressor.get(), packed, inBytes, rows, rawBytes,
                                         &read, nullptr) != LIBDEFLATE_SUCCESS ||
        read != inBytes) {
      return false;
    }
    const uint32_t sum = PngAdler32(std::span<const uint8_t>(rows, rawBytes), 1);
    const size_t pixelBytes = FRowBytes - 1;
    uint8_t* const copies =
        Room(FRows, FRowsBytes, kPngRowGroupRows * pixelBytes + kPngRowCopiesSlack);
    uint8_t* const aside = Aside(index);
    for (uint32_t y = band.FirstRow; y < band.EndRow;) {
      const uint32_t count =
          RowsAtOnce(rows + size_t{y - band.FirstRow} * FRowBytes, band.EndRow - y);
      uint8_t* const filtered = PngRowCopiesFor(copies, Out(band, y, aside));
      for (uint32_t k = 0; k < count; ++k) {
        // Copied out first: the pixels go over the filtered bytes they come from, and a
        // row's first pixels over the last filtered bytes of the row above.
        std::memcpy(filtered + k * pixelBytes, rows + size_t{y + k - band.FirstRow} * FRowBytes + 1,
                    pixelBytes);
      }
      if (!UnfilterRows(band, y, count, rows + size_t{y - band.FirstRow} * FRowBytes, FRowBytes,
                        filtered, pixelBytes, aside)) {
        return false;
      }
      y += count;
    }
    adler = sum;
    return true;
  }

  bool DecodeInBatches(const TPngBand& band, size_t index, bool last, uLong& adler) {
    if (!FStream.Ready() && FStream.Init(-MAX_WBITS) != Z_OK) return false;
    if (inflateReset(FStream.Get()) != Z_OK) return false;
    FStream->next_in = nullptr;
    FStream->avail_in = 0;
    FPosition = band.ZlibOffset;
    FEnd = band.EndOffset;
    bool ended = false;
    uint32_t sum = 1;  // the Adler-32 of no bytes
    uint8_t* batchRows = Room(FRows, FRowsBytes, size_t{FBatchRows} * FRowBytes);
    for (uint32_t y = band.FirstRow; y < band.EndRow;) {
      const uint32_t rows = std::min(FBatchRows, band.EndRow - y);
      const std::span<uint8_t> batch(batchRows, size_t{rows} * FRowBytes);
      FStream->next_out = batch.data();
      FStream->avail_out = static_cast<uInt>(batch.size());
      while (FStream->avail_out > 0) {
        if (ended || FFailed.load(std::memory_order_relaxed) || !Step(ended)) return false;
      }
      sum = PngAdler32(batch, sum);
      if (!Unfilter(band, index, y, batch)) return false;
      y += rows;
    }
    // After the last row only the end of the block may follow, with the empty stored
    // block of a flush or the end of the stream: not one byte more.
    uint8_t extra = 0;
    while (!ended && (FStream->avail_in > 0 || FPosition < FEnd)) {
      FStream->next_out = &extra;
      FStream->avail_out = 1;
      if (!Step(ended) || FStream->avail_out == 0) return false;
    }
    if (FStream->avail_in != 0 || FPosition != FEnd) return false;
    if (last && !ended) {
      // Inflate stops at the end of the final block and reports the end of the stream
      // only when called again, which needs no input.
      FStream->next_out = &extra;
      FStream->avail_out = 1;
      ended = inflate(FStream.Get(), Z_BLOCK) == Z_STREAM_END && FStream->avail_out == 1;
    }
    if (last != ended) return false;
    if (!last) {
      // Stopped at a block boundary, on a byte boundary, in no final block: the next band
      // then starts where a reader of the whole stream would go on.
      constexpr int kAtBlockBoundary = 128;
      constexpr int kInLastBlock = 64;
      constexpr int kUnusedBits = 7;
      const int state = FStream->data_type;
      if ((state & kAtBlockBoundary) == 0 || (state & (kInLastBlock | kUnusedBits)) != 0) {
        return false;
      }
    }
    adler = sum;
    return true;
  }

  // Checks the filter types of whole filtered rows from row y on and unfilters them into
  // the picture, a band's first row aside when the band before lies in the picture
  // (TWholeBands).
  bool Unfilter(const TPngBand& band, size_t index, uint32_t y,
                std::span<const uint8_t> filteredRows) {
    uint8_t* const aside = Aside(index);
    const auto end = static_cast<uint32_t>(y + filteredRows.size() / FRowBytes);
    for (const uint8_t* row = filteredRows.data(); y < end;) {
      const uint32_t count = RowsAtOnce(row, end - y);
      if (!UnfilterRows(band, y, count, row, FRowBytes, row + 1, FRowBytes, aside)) return false;
      y += count;
      row += size_t{count} * FRowBytes;
    }
    return true;
  }

  // A group of rows side by side where that many are left, from filtered rows on, and
  // their filter types make it pay; else one.
  uint32_t RowsAtOnce(const uint8_t* filteredRows, uint32_t left) const {
    if (left < kPngRowGroupRows) return 1;
    uint8_t filters[kPngRowGroupRows];
    for (size_t k = 0; k < kPngRowGroupRows; ++k) filters[k] = filteredRows[k * FRowBytes];
    return PngRowGroupPays(filters) ? uint32_t{kPngRowGroupRows} : 1;
  }

  // Rows y .. y + count - 1 (count 1 or a group), their filter types the first byte of
  // each row from filterBytes on, their filtered pixels from filtered on, each a stride
  // after the one before; false for a filter type that may not be there.
  bool UnfilterRows(const TPngBand& band, uint32_t y, uint32_t count, const uint8_t* filterBytes,
                    size_t filterStride, const uint8_t* filtered, size_t filteredStride,
                    uint8_t* aside) {
    uint8_t filters[kPngRowGroupRows];
    uint8_t* out[kPngRowGroupRows];
    for (uint32_t k = 0; k < count; ++k) {
      filters[k] = filterBytes[k * filterStride];
      const bool first = y + k == band.FirstRow;
      if (filters[k] > kPngLastFilterType || (first && filters[k] > kFilterSub)) return false;
      out[k] = Out(band, y + k, aside);
    }
    const auto width = static_cast<size_t>(FImage.Width());
    if (count == kPngRowGroupRows) {
      UnfilterRgbaRowGroupToBgra(filters, filtered, filteredStride, Above(band, y, aside), out,
                                 width);
    } else {
      UnfilterRgbaRowToBgra(filters[0], filtered, Above(band, y, aside), out[0], width);
    }
    return true;
  }

  // Where band index's first row goes, when not into the picture.
  uint8_t* Aside(size_t index) const {
    if (FWholeBands == nullptr || index == 0) return nullptr;
    return FWholeBands->FirstRows + (index - 1) * (FRowBytes - 1);
  }
  uint8_t* Out(const TPngBand& band, uint32_t y, uint8_t* aside) {
    return y == band.FirstRow && aside != nullptr ? aside : FImage.Row(static_cast<int>(y));
  }
  const uint8_t* Above(const TPngBand& band, uint32_t y, const uint8_t* aside) const {
    if (y == band.FirstRow) return nullptr;
    return y == band.FirstRow + 1 && aside != nullptr ? aside : FImage.Row(static_cast<int>(y) - 1);
  }

  // A buffer of at least bytes, kept for the next band; its bytes are not cleared, as
  // every one is written before it is read.
  static uint8_t* Room(std::unique_ptr<uint8_t[]>& buffer, size_t& size, size_t bytes) {
    if (size < bytes) {
      buffer = std::make_unique_for_overwrite<uint8_t[]>(bytes);
      size = bytes;
    }
    return buffer.get();
  }

  // One call of inflate, up to the next block boundary, after taking more of the band's
  // bytes when none are left. False when the bytes ran out or the data is damaged.
  bool Step(bool& ended) {
    if (FStream->avail_in == 0) {
      if (FPosition == FEnd) return false;
      const std::span<const uint8_t> piece = FSource.At(FPosition, FEnd);
      const auto take = static_cast<uInt>(std::min<size_t>(piece.size(), UINT_MAX));
      FStream->next_in = const_cast<Bytef*>(piece.data());  // zlib never writes through it
      FStream->avail_in = take;
      FPosition += take;
    }
    const int result = inflate(FStream.Get(), Z_BLOCK);
    if (result == Z_STREAM_END) ended = true;
    return result == Z_OK || result == Z_STREAM_END;
  }

  const TZlibStream& FSource;
  TPngRaster& FImage;
  const TWholeBands* FWholeBands;
  const std::atomic<bool>& FFailed;
  const size_t FRowBytes;
  const uint32_t FBatchRows;
  // Filtered rows as zlib inflates them, a batch at a time, or the row being unfiltered.
  std::unique_ptr<uint8_t[]> FRows;
  size_t FRowsBytes = 0;
  std::unique_ptr<uint8_t[]> FPacked;  // a band's compressed bytes and the final block
  size_t FPackedBytes = 0;
  std::unique_ptr<uint8_t[]> FLastBand;  // the last band's filtered rows
  size_t FLastBandBytes = 0;
  TLibdeflateDecompressor FDecompressor;
  TZlibInflateStream FStream;
  uint64_t FPosition = 0;
  uint64_t FEnd = 0;
};

// Fills the picture. whole: the picture's memory as TWholeBands lays it out, with each
// band's first row (after band 0) written aside, and copied in here.
bool DecodeBands(const TLayout& layout, const std::vector<TPngBand>& bands, TPngRaster& image,
                 const TWholeBands* whole, int maxThreads) {
  std::vector<uLong> adlers(bands.size());
  std::atomic<bool> failed{false};
  ProgressUnits(layout.Height);
  // Bands go to whichever worker is free, so that a slow band does not hold up others.
  RunWorkQueue(
      static_cast<int>(bands.size()),
      [&](TWorkQueue& queue) {
        TBandInflater inflater(layout.Stream, layout.Width, image, whole, failed);
        for (int task = queue.Next(); task >= 0; task = queue.Next()) {
          const auto band = static_cast<size_t>(task);
          // A cancelled decode stops between bands, as a failed one.
          if (ProgressCancelled() ||
              !inflater.Decode(bands[band], band, band + 1 == bands.size(), adlers[band])) {
            failed = true;
          } else {
            ProgressAdvance(bands[band].EndRow - bands[band].FirstRow);
          }
        }
      },
      maxThreads, &failed);
  if (failed) return false;

  const size_t rowBytes = size_t{layout.Width} * 4 + 1;
  for (size_t band = 1; whole != nullptr && band < bands.size(); ++band) {
    std::memcpy(image.Row(static_cast<int>(bands[band].FirstRow)),
                whole->FirstRows + (band - 1) * (rowBytes - 1), rowBytes - 1);
  }
  uLong adler = adlers[0];
  for (size_t band = 1; band < bands.size(); ++band) {
    const uint64_t length = uint64_t{bands[band].EndRow - bands[band].FirstRow} * rowBytes;
    adler = adler32_combine(adler, adlers[band], static_cast<z_off_t>(length));
  }
  const uint64_t trailer = layout.Stream.Length() - 4;
  uint32_t stated = 0;
  for (uint64_t i = 0; i < 4; ++i) stated = (stated << 8) | layout.Stream.Byte(trailer + i);
  return adler == stated;
}

// The header at its fixed place says whether the file can be one of ours at all, so that
// most other files are turned away before their chunks are walked.
bool MayBeBanded(std::span<const uint8_t> bytes) {
  TByteReader reader(bytes);
  TPngChunkHead chunk;
  std::span<const uint8_t> data;
  if (!reader.TrySkip(sizeof kPngSignature) || !TryReadPngChunkHead(reader, chunk) ||
      chunk.Length != kPngIhdrBytes || chunk.Type != PngChunkType("IHDR") ||
      !reader.TryBytes(kPngIhdrBytes, data)) {
    return false;
  }
  const TPngHeader header = PngHeaderFrom(data);
  return header.BitDepth == 8 && header.ColorType == 6 && header.Interlace == 0;
}

bool Decode(std::span<const uint8_t> bytes, TPngRaster& image, int maxThreads) {
  if (!MayBeBanded(bytes)) return false;
  std::vector<TPngChunkView> chunks;
  TLayout layout;
  std::vector<TPngBand> bands;
  // The cheap checks first, so that any other file costs only a walk over its chunk
  // headers before it goes to libpng.
  if (!WalkPngChunks(bytes, kMaxChunks, chunks) || !ReadLayout(chunks, layout) ||
      !ParsePngBandIndex(layout.Index, layout.Height, layout.Stream.Length(), bands) ||
      !HasZlibHeader(layout.Stream) || !BandsCanHoldTheirRows(bands, layout.Width) ||
      !PngChunkCrcsMatch(chunks, maxThreads)) {
    return false;
  }
  layout.FirstIdatOffset =
      static_cast<size_t>(chunks[1].Data.data() - bytes.data()) - kPngChunkHeadBytes;
  // A file whose stream fails within the rows would otherwise cost every row decoded
  // before the failure. The stream is checked whole, as libpng would read it, by the check
  // that copies long matches whole: a flat drawing's bands by zlib took a 16384 x 16384
  // file of ours 1.7 s on two cores, before the picture was even taken. Whatever the check
  // passes and the bands then refuse goes to libpng, which would take its picture too.
  const TPngRowRun rows[] = {{uint64_t{layout.Width} * 4 + 1, layout.Height}};
  if (PictureNeedsHollowFileCheck(layout.Width, layout.Height, bytes.size()) &&
      !IdatRunFillsRows(bytes, layout.FirstIdatOffset, rows)) {
    return false;
  }
  if (image.Allocate(static_cast<int>(layout.Width), static_cast<int>(layout.Height)) !=
      TPngError::None) {
    return false;
  }
  if (!InflatesWhole(bands, layout.Width, layout.Height)) {
    return DecodeBands(layout, bands, image, nullptr, maxThreads);
  }
  std::vector<uint8_t> firstRows((bands.size() - 1) * size_t{layout.Width} * 4);
  const TWholeBands whole{image.Row(0), firstRows.data(), MostPackedBytes(bands)};
  return DecodeBands(layout, bands, image, &whole, maxThreads);
}

}  // namespace

bool DecodeBandedPng(std::span<const uint8_t> bytes, TPngRaster& image, int maxThreads) noexcept {
  if (OnOutOfMemory(false, [&] { return Decode(bytes, image, maxThreads); })) return true;
  // Released before the caller decodes the file again, so that a failed attempt never
  // holds a second picture's memory.
  image.Discard();
  return false;
}
