#include "png/encode/PngEncodePlan.h"

#include <algorithm>

#include "png/encode/PngCompressionChoice.h"
#include "system/ParallelRanges.h"

namespace {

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
  cut.Tried = cut.PartRows < cut.BandRows && compression.Deflater == TBandDeflateWay::Trial;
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

}  // namespace

TPngEncodePlan PlanPngEncode(const TPngPixels& image, const TPngChoiceSettings& choice,
                             const TPngThreadSettings& settings) {
  TPngEncodePlan plan;
  plan.Compression = ChooseCompression(image, choice);
  plan.Cut = CutPicture(image, plan.Compression, choice.ParallelParts);
  const TPictureCut& cut = plan.Cut;
  unsigned threads = settings.Count;
  if (threads == 0) {
    // Each thread holds its compressors and about twice its largest part (the part
    // filtered and its compressed output), or for a flat drawing a small output alone.
    const size_t rowBytes = 1 + static_cast<size_t>(image.Width()) * 4;
    const size_t eachThread =
        settings.StateBytes +
        static_cast<size_t>(plan.Compression.HeldPerRawByte *
                            static_cast<double>(rowBytes * static_cast<size_t>(cut.MostPartRows)));
    threads = static_cast<unsigned>(
        std::clamp<size_t>(settings.Bytes / eachThread, 1, static_cast<size_t>(ProcessorCount())));
    if (settings.Max > 0) threads = std::min(threads, settings.Max);
  }
  threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(cut.TaskCount()));
  plan.Threads = threads;
  return plan;
}
