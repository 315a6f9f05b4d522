#include "png/encode/PngPartCompressor.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "png/PngFormat.h"

namespace {

// zlib's window: the filtered bytes before a part that its matches may reach.
constexpr size_t kWindowBytes = size_t{1} << MAX_WBITS;

TBandDeflateSettings DeflateSettings(const TPngCompression& compression, int zlibMemLevel) {
  return {.Way = compression.Deflater,
          .Level = compression.Level,
          .LibdeflateLevel = compression.LibdeflateLevel,
          .TrialDivisor = compression.TrialDivisor,
          .MinTrialBytes = kPngMinTrialBytes,
          .ZlibMargin = compression.TrialZlibMargin,
          .ZlibMemLevel = zlibMemLevel,
          .ZlibSearch = compression.ZlibSearch};
}

}  // namespace

TBandCompressor::TBandCompressor(const TPngPixels& image, const TPngCompression& compression,
                                 int zlibMemLevel, const TPictureCut& cut)
    : FImage(image),
      FFilter(compression.Filter, static_cast<size_t>(image.Width())),
      FDeflater(DeflateSettings(compression, zlibMemLevel)),
      FCut(cut) {}

TPngError TBandCompressor::Init() {
  const size_t rowBytes = FFilter.FilteredBytes();
  // The rows before a part that fill the window, the one above them included.
  FWindowRows = static_cast<int>((kWindowBytes + rowBytes - 1) / rowBytes);
  // zlib takes the rows one at a time; libdeflate needs the whole part filtered.
  const size_t partRows = FDeflater.Streams() ? 1 : static_cast<size_t>(FCut.MostPartRows);
  FFiltered.resize(rowBytes * (static_cast<size_t>(FWindowRows) + partRows));
  switch (FDeflater.Init()) {
    case TDeflateError::None:
      return TPngError::None;
    case TDeflateError::OutOfMemory:
      return TPngError::OutOfMemory;
    case TDeflateError::BadSetting:
      break;
  }
  return TPngError::BadSetting;
}

void TBandCompressor::Try(TTrialTask task, TBandTrial& trial) {
  const int band = task.Band;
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
  std::vector<uint8_t>& output = trial.Output(task.Way);
  output.resize(FDeflater.Bound(bytes));
  const size_t length =
      task.Way == TPartWay::Zlib
          ? FDeflater.DeflateWithZlib(rows, bytes, false, output.data(), {})
          : FDeflater.DeflateWithLibdeflate(rows, bytes, false, output.data(), output.size());
  output.resize(length);
  // Both trials of a band cover the same bytes; one of them says how many.
  if (task.Way == TPartWay::Zlib) trial.RawBytes = bytes;
}

TPngError TBandCompressor::Compress(int index, const TBandTrial* trial, TPartChunk& chunk) {
  const TPicturePart& part = FCut.Parts[static_cast<size_t>(index)];
  const TPartWay way = trial != nullptr ? trial->Way : TPartWay::ByCompression;
  const int endRow = FCut.CompressedEndRow(index, way);
  if (endRow == part.FirstRow) {
    chunk.Length = 0;  // compressed by the first part of its run
    return TPngError::None;
  }
  const int bandFirstRow = part.BandFirstRow;
  const int firstRow = part.FirstRow;
  const size_t rowBytes = FFilter.FilteredBytes();
  const size_t rawBytes = rowBytes * static_cast<size_t>(endRow - firstRow);
  const size_t head = kPngChunkHeadBytes + (index == 0 ? kPngZlibHeader.size() : 0);
  const bool last = endRow == FImage.Height();
  const bool goesOn = part.StartsBand() && way != TPartWay::ByCompression;
  const size_t startBytes = goesOn ? trial->Head().size() : 0;
  // The last chunk also takes the zlib stream's Adler-32.
  const size_t wanted = head + startBytes + FDeflater.Bound(rawBytes) + kPngChunkCrcBytes +
                        (last ? kZlibAdlerBytes : 0);
  if (chunk.Bytes.Size() < wanted) chunk.Bytes.Grow(wanted);
  const size_t room = wanted - head - kPngChunkCrcBytes - (last ? kZlibAdlerBytes : 0);
  if (index == 0) {
    std::memcpy(chunk.Bytes.Data() + kPngChunkHeadBytes, kPngZlibHeader.data(),
                kPngZlibHeader.size());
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
  if (way != TPartWay::ByCompression) {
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
  chunk.Crc = FramePngChunk(chunk.Bytes.Data(), "IDAT", head - kPngChunkHeadBytes + deflated);
  chunk.Length = head + deflated + kPngChunkCrcBytes;
  chunk.DeflateBytes = deflated;
  chunk.Adler = adler;
  chunk.RawBytes = rawBytes;
  chunk.EndsStream = last;
  return TPngError::None;
}
