#include "png/encode/PngEncoder.h"

#include <new>
#include <vector>

#include "png/encode/PngChunkWriter.h"
#include "png/encode/PngEncodePlan.h"
#include "png/encode/PngEncodeThreads.h"
#include "png/encode/PngOneBandEncoder.h"
#include "png/encode/PngPartCompressor.h"
#include "system/OutOfMemory.h"

namespace {

// The plan, then the parts compressed on the plan's threads (or on this one when none
// start) and written in order as they come.
TPngError EncodeBands(const TPngPixels& image, TPngByteSink& stream,
                      const TPngEncoderSettings& settings) {
  const TPngEncodePlan plan = PlanPngEncode(image, settings);
  const TPngCompression& compression = plan.Compression;
  const TPictureCut& cut = plan.Cut;
  const unsigned threads = plan.Threads;
  std::vector<TBandTrial> trials(cut.Tried ? static_cast<size_t>(cut.BandCount) : 0);
  TPngError status = WriteHeader(RgbaPngHeader(image), stream);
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
                    const TPngEncoderSettings& settings) {
  return OnOutOfMemory(TPngError::OutOfMemory, [&] {
    TPngError status = TPngError::None;
    if (EncodeOneBandPng(image, stream, settings, status)) return status;
    return EncodeBands(image, stream, settings);
  });
}
