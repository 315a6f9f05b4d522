#include "png/encode/PngEncoder.h"

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "png/encode/PngChunkWriter.h"
#include "png/encode/PngEncodePlan.h"
#include "png/encode/PngEncodeThreads.h"
#include "png/encode/PngPartCompressor.h"
#include "png/encode/PngWholeStreamEncoder.h"
#include "system/OutOfMemory.h"
#include "system/Progress.h"

namespace {

// The ways a picture is written. Chosen by its size alone, as a palette's colours are
// counted only on the way that may use them.
enum class TPngPath {
  OneBand,  // filtered rows that fit one band, on the calling thread
  Palette,  // past one band, but palette indices that would fit one: a palette if it
            // pays, one band if of many colours and rows that fit ManyColoursMaxBytes
  Banded,   // the plan, the bands and parts on its threads, the band index
};

TPngPath ChoosePngPath(const TPngPixels& image, const TPngWholeStreamSettings& settings) {
  const int64_t pixels = int64_t{image.Width()} * image.Height();
  const int64_t rawBytes = pixels * 4 + image.Height();
  if (rawBytes <= static_cast<int64_t>(settings.MaxBytes)) return TPngPath::OneBand;
  const bool indicesFit = pixels + image.Height() <= static_cast<int64_t>(settings.MaxBytes);
  return indicesFit && settings.PalettePixelsPerColour > 0 ? TPngPath::Palette : TPngPath::Banded;
}

// The plan, then the parts compressed on the plan's threads (or on this one when none
// start) and written in order as they come.
TPngError EncodeBands(const TPngPixels& image, TPngByteSink& stream,
                      const TPngEncoderSettings& settings) {
  const TPngEncodePlan plan = PlanPngEncode(image, settings.Choice, settings.Threads);
  const TPngCompression& compression = plan.Compression;
  const TPictureCut& cut = plan.Cut;
  const unsigned threads = plan.Threads;
  std::vector<TBandTrial> trials(cut.Tried ? static_cast<size_t>(cut.BandCount) : 0);
  TPngError status = WriteHeader(RgbaPngHeader(image), stream);
  if (status != TPngError::None) return status;
  TBandWriter writer(stream, cut);
  // Rows written; a cancel refuses the sink's next write (between parts).
  ProgressUnits(image.Height());
  const auto partWritten = [&cut](int part) {
    const TPicturePart& piece = cut.Parts[static_cast<size_t>(part)];
    ProgressAdvance(piece.EndRow - piece.FirstRow);
  };

  if (threads > 1) {
    TBandPipeline pipeline(image, compression, settings.Choice.ZlibMemLevel, cut, trials, threads);
    if (pipeline.Started()) {
      for (int part = 0; part < cut.PartCount(); ++part) {
        TPartChunk* chunk = pipeline.Next(part, status);
        if (chunk == nullptr) return status;
        status = writer.Write(part, *chunk);
        if (status != TPngError::None) return status;
        pipeline.Release(part);
        partWritten(part);
      }
      return writer.Finish();
    }
  }

  TBandCompressor compressor(image, compression, settings.Choice.ZlibMemLevel, cut);
  status = compressor.Init();
  if (status != TPngError::None) return status;
  for (int task = 0; task < cut.TrialCount(); ++task) {
    TBandTrial& trial = trials[static_cast<size_t>(TrialTask(task).Band)];
    compressor.Try(TrialTask(task), trial);
    if (++trial.Done == 2) trial.Decide(compression.TrialZlibMargin);
  }
  TPartChunk chunk;
  for (int part = 0; part < cut.PartCount(); ++part) {
    const TBandTrial* trial =
        cut.Tried ? &trials[static_cast<size_t>(cut.Parts[static_cast<size_t>(part)].Band)]
                  : nullptr;
    status = compressor.Compress(part, trial, chunk);
    if (status == TPngError::None) status = writer.Write(part, chunk);
    if (status != TPngError::None) return status;
    partWritten(part);
  }
  return writer.Finish();
}

}  // namespace

TPngError EncodePng(const TPngPixels& image, TPngByteSink& stream,
                    const TPngEncoderSettings& settings) {
  return OnOutOfMemory(TPngError::OutOfMemory, [&] {
    switch (ChoosePngPath(image, settings.WholeStream)) {
      case TPngPath::OneBand:
        return EncodeWholeStreamPng(image, stream, settings.WholeStream);
      case TPngPath::Palette:
        if (const std::optional<TPngError> status =
                EncodePalettePng(image, stream, settings.WholeStream)) {
          return *status;
        }
        break;
      case TPngPath::Banded:
        break;
    }
    return EncodeBands(image, stream, settings);
  });
}
