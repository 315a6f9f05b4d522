#include "imaging/PngPictures.h"

#include "imaging/CodecStatus.h"
#include "imaging/Image.h"
#include "png/decode/PngDecoder.h"
#include "png/encode/PngEncoder.h"
#include "system/Progress.h"

namespace {

// What the stream throws goes through the encoder, which stops its threads, to the save's
// barrier (StreamBarrier.h).
class TStreamSink : public TPngByteSink {
 public:
  explicit TStreamSink(IStream& stream) : FStream(stream) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    // The encoder writes between its parts, and stops at the first write refused.
    if (ProgressCancelled()) return false;
    return FStream.Write(bytes, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
  }

 private:
  IStream& FStream;
};

}  // namespace

GpStatus SavePng(const GpImage& image, IStream& stream, const TPngEncoderSettings& settings) {
  TStreamSink sink(stream);
  return StatusOf(EncodePng({image.Row(0), image.Width(), image.Height()}, sink, settings));
}

GpStatus LoadPng(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  image.Discard();
  TPngRaster raster;
  const TPngError error = DecodePng(bytes, raster);
  if (error != TPngError::None) return StatusOf(error);
  const int width = raster.Width();
  const int height = raster.Height();
  return image.Adopt(width, height, raster.TakePixels());
}
