#include <span>

#include "imaging/BmpDecoder.h"
#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/PngDecoder.h"
#include "imaging/PngSurvey.h"
#include "imaging/Startup.h"
#include "imaging/StreamBytes.h"

namespace {

GpStatus DecodeBytes(std::span<const uint8_t> bytes, GpImage& image) {
  if (HasPngSignature(bytes)) return DecodePng(bytes, image);
  if (HasBmpSignature(bytes)) return DecodeBmp(bytes, image);
  return GpStatus::UnknownImageFormat;
}

}  // namespace

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmapPtr* bitmap) noexcept {
  if (bitmap == nullptr) return GpStatus::InvalidParameter;
  GpBitmapPtr picture = NewEmptyPicture();
  GpStatus status = GpStatus::Ok;
  if (picture == nullptr) {
    status = GpStatus::OutOfMemory;
  } else if (!GdiplusRunning()) {
    status = GpStatus::GdiplusNotInitialized;
  } else if (stream == nullptr) {
    status = GpStatus::InvalidParameter;
  } else if (const std::span<const uint8_t> held = stream->HeldBytes(); !held.empty()) {
    // A memory stream's bytes are decoded where they are, and the stream is left at its
    // end as a reader that copied them out would leave it.
    status =
        held.size() > kMaxImageFileBytes ? GpStatus::ValueOverflow : DecodeBytes(held, *picture);
    stream->Seek(0, TSeekOrigin::soEnd);
  } else {
    TStreamBytes bytes;
    status = bytes.ReadToEnd(*stream);
    if (status == GpStatus::Ok) status = DecodeBytes(bytes.Bytes(), *picture);
  }
  *bitmap = std::move(picture);
  return status;
}
