#include <span>

#include "imaging/BmpDecoder.h"
#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/PngPictures.h"
#include "imaging/Startup.h"
#include "imaging/StreamBarrier.h"
#include "imaging/StreamBytes.h"
#include "png/PngFormat.h"

namespace {

GpStatus DecodeBytes(std::span<const uint8_t> bytes, GpImage& image) {
  if (HasPngSignature(bytes)) return LoadPng(bytes, image);
  if (HasBmpSignature(bytes)) return DecodeBmp(bytes, image);
  return GpStatus::UnknownImageFormat;
}

// The stream's bytes from its position to its end, read under the one barrier against a
// stream that throws.
GpStatus DecodeStream(IStream& stream, GpImage& image) noexcept {
  TStreamBytes bytes;
  std::span<const uint8_t> held;
  const GpStatus readStatus = BarStreamExceptions([&] {
    held = stream.HeldBytes();
    // A memory stream's bytes are decoded where they are, and the stream is left at its
    // end as a reader that copied them out would leave it; a seek does not move them.
    if (!held.empty()) {
      stream.Seek(0, TSeekOrigin::soEnd);
      return GpStatus::Ok;
    }
    const GpStatus status = bytes.ReadToEnd(stream);
    held = bytes.Bytes();
    return status;
  });
  if (readStatus != GpStatus::Ok) return readStatus;
  return held.size() > kMaxImageFileBytes ? GpStatus::ValueOverflow : DecodeBytes(held, image);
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
  } else {
    status = DecodeStream(*stream, *picture);
  }
  *bitmap = std::move(picture);
  return status;
}
