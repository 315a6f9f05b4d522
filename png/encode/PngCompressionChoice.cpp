#include "png/encode/PngCompressionChoice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "deflate/DeflateOwners.h"
#include "png/encode/PngFilters.h"
#include "system/ParallelRanges.h"

namespace {

// The zlib stream of the sample rows compressed by the run-length matcher.
class TRunsSqueezer {
 public:
  explicit TRunsSqueezer(int memLevel) { FStream.Init(1, -MAX_WBITS, memLevel, Z_RLE); }

  // The compressed bytes of rows firstRow to endRow, Up-filtered; 0 when zlib failed.
  size_t Squeeze(const TPngPixels& image, int firstRow, int endRow) {
    z_stream& stream = *FStream.Get();
    if (!FStream.Ready() || deflateReset(&stream) != Z_OK) return 0;
    const size_t rowBytes = 1 + static_cast<size_t>(image.Width()) * 4;
    TPngRowFilter filter(TPngFilter::Up, static_cast<size_t>(image.Width()));
    std::vector<uint8_t> row(rowBytes);
    uint8_t scratch[16 * 1024];
    for (int y = firstRow; y < endRow; ++y) {
      filter.Filter(image.Row(y), y > 0 ? image.Row(y - 1) : nullptr, row.data());
      stream.next_in = row.data();
      stream.avail_in = static_cast<uInt>(rowBytes);
      const bool last = y + 1 == endRow;
      int status = Z_OK;
      do {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) return 0;
      } while (last ? status != Z_STREAM_END : stream.avail_out == 0);
    }
    return stream.total_out;
  }

 private:
  TZlibDeflateStream FStream;
};

}  // namespace

// Filters a few rows from places spread over the picture with Up and compresses them
// with zlib's fastest run-length matcher, each place on its own and side by side (the
// threads would wait for it): artwork shrinks far more than photographs. For a
// photograph the same rows are then also filtered its own way and by Sub, each
// compressed by libdeflate as a task of its own, to see whether Sub alone pays and
// whether a longer search does.
// Throws std::bad_alloc.
TPngCompression ChooseCompression(const TPngPixels& image, const TPngChoiceSettings& settings) {
  const size_t rowBytes = 1 + static_cast<size_t>(image.Width()) * 4;
  const int samples = std::clamp(settings.SampleBands, 1, image.Height());
  const int rowsEach = static_cast<int>(std::clamp<size_t>(
      settings.SampleBytesPerBand / rowBytes, 1, static_cast<size_t>(image.Height() / samples)));
  // The rows of each sample place: the first, and the end.
  const auto rowsOf = [&](int sample) {
    const int firstRow = static_cast<int>(int64_t{sample} * image.Height() / samples);
    return std::pair{firstRow, std::min(firstRow + rowsEach, image.Height())};
  };
  const bool trySub = settings.SubBelowRatio > 0 && settings.Photo.Filter != TPngFilter::Sub;
  const bool tryDeep = settings.DeepBelowRatio > 0;
  // For each place: by runs, then (when Sub or the longer search is tried) by the own
  // filter, then (when Sub is tried) by Sub.
  const int kinds = trySub ? 3 : tryDeep ? 2 : 1;
  std::vector<size_t> squeezed(static_cast<size_t>(samples * kinds));
  std::atomic<bool> failed = false;
  size_t raw = 0;
  for (int sample = 0; sample < samples; ++sample) {
    const auto [firstRow, endRow] = rowsOf(sample);
    raw += rowBytes * static_cast<size_t>(endRow - firstRow);
  }
  const auto sumOf = [&](int kind) {
    size_t sum = 0;
    for (int sample = 0; sample < samples; ++sample) {
      sum += squeezed[static_cast<size_t>(sample * kinds + kind)];
    }
    return sum;
  };
  const auto below = [](size_t part, size_t whole, double ratio) {
    return static_cast<double>(part) < ratio * static_cast<double>(whole);
  };
  const auto isArtwork = [&] { return below(sumOf(0), raw, settings.ArtworkBelowRatio); };
  // The runs of every place go first, and they alone tell artwork, which needs nothing
  // more: the thread that finishes the last of them stops the rest then (the rows by the
  // photograph's filter and by Sub took 7 of the 8 ms of Silk's samples, on two cores a
  // tenth of its save). Each thread takes the next task as it is free: the threads start
  // one after another over half a millisecond, and in fixed ranges the last to start held
  // back the rest.
  std::atomic<int> runsLeft = samples;
  std::atomic<bool> stop = false;
  RunWorkQueue(
      samples * kinds,
      [&](TWorkQueue& queue) {
        std::optional<TRunsSqueezer> runs;
        TLibdeflateCompressor compressor;
        std::vector<uint8_t> rows;
        std::vector<uint8_t> packed;
        for (int task = queue.Next(); task >= 0; task = queue.Next()) {
          const int kind = task < samples ? 0 : 1 + (task - samples) % (kinds - 1);
          const int sample = task < samples ? task : (task - samples) / (kinds - 1);
          const auto [firstRow, endRow] = rowsOf(sample);
          size_t& result = squeezed[static_cast<size_t>(sample * kinds + kind)];
          if (kind == 0) {
            if (!runs) runs.emplace(settings.ZlibMemLevel);
            result = runs->Squeeze(image, firstRow, endRow);
            if (result == 0) failed = true;
            if (runsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1 && (failed || isArtwork())) {
              stop = true;
            }
            continue;
          }
          if (!compressor) {
            compressor = MakeLibdeflateCompressor(settings.SubTrialLevel);
            if (!compressor) throw std::bad_alloc();
          }
          const TPngFilter way = kind == 1 ? settings.Photo.Filter : TPngFilter::Sub;
          TPngRowFilter filter(way, static_cast<size_t>(image.Width()));
          rows.resize(rowBytes * static_cast<size_t>(endRow - firstRow));
          for (int y = firstRow; y < endRow; ++y) {
            filter.Filter(image.Row(y), y > firstRow ? image.Row(y - 1) : nullptr,
                          rows.data() + rowBytes * static_cast<size_t>(y - firstRow));
          }
          packed.resize(libdeflate_deflate_compress_bound(compressor.get(), rows.size()));
          result = libdeflate_deflate_compress(compressor.get(), rows.data(), rows.size(),
                                               packed.data(), packed.size());
        }
      },
      0, &stop);
  if (failed) return settings.Photo;
  size_t byKind[3] = {};
  for (int kind = 0; kind < kinds; ++kind) byKind[kind] = sumOf(kind);
  if (isArtwork()) {
    TPngCompression artwork = settings.Artwork;
    if (settings.FlatBelowRatio > 0 && below(byKind[0], raw, settings.FlatBelowRatio) &&
        (artwork.Deflater == TBandDeflateWay::Zlib ||
         artwork.Deflater == TBandDeflateWay::ZlibOrRuns)) {
      // Still as many bands as ParallelParts, so that the picture saves and loads on as
      // many threads: a 1920 x 1440 render mostly transparent took 17 ms in one band
      // against 3 ms in eleven.
      const size_t pictureRows = rowBytes * static_cast<size_t>(image.Height());
      artwork.BandBytes = std::max(
          artwork.BandBytes,
          std::min(settings.FlatBandBytes,
                   pictureRows / static_cast<size_t>(std::max(settings.ParallelParts, 1))));
      artwork.HeldPerRawByte = settings.FlatBelowRatio * 4;
    }
    return artwork;
  }
  TPngCompression photo = settings.Photo;
  if (trySub && byKind[2] > 0 && below(byKind[2], byKind[1], settings.SubBelowRatio)) {
    photo.Filter = TPngFilter::Sub;
  }
  if (tryDeep && byKind[1] > 0 && below(byKind[1], raw, settings.DeepBelowRatio)) {
    photo.Level = settings.DeepLevel;
  }
  return photo;
}
