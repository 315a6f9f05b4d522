#include "imaging/BmpDecoder.h"

#include <cstring>
#include <new>

#include "framework/Bitmap.h"
#include "framework/Errors.h"
#include "imaging/Image.h"

namespace {

GpStatus CopyRows(const TBitmap& bitmap, GpImage& image) {
  const GpStatus sizeStatus = CheckPictureSize(bitmap.Width(), bitmap.Height());
  if (sizeStatus == GpStatus::InvalidParameter) return GpStatus::GenericError;  // no pixels
  if (sizeStatus != GpStatus::Ok) return sizeStatus;
  const GpStatus allocateStatus = image.Allocate(bitmap.Width(), bitmap.Height());
  if (allocateStatus != GpStatus::Ok) return allocateStatus;
  const bool hasAlpha = bitmap.PixelFormat() == TPixelFormat::pf32bit;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* out = image.Row(y);
    std::memcpy(out, bitmap.ScanLine(y), image.Stride());
    if (!hasAlpha) {
      for (size_t i = 3; i < image.Stride(); i += 4) out[i] = 255;
    }
  }
  return GpStatus::Ok;
}

}  // namespace

GpStatus DecodeBmp(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  GpStatus status = GpStatus::GenericError;
  try {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bytes);
    status = CopyRows(bitmap, image);
  } catch (const EUnsupportedGraphic&) {
    status = GpStatus::UnknownImageFormat;
  } catch (const std::bad_alloc&) {
    status = GpStatus::OutOfMemory;
  } catch (...) {
    // EInvalidGraphic, EReadError: the file is damaged or cut short.
    status = GpStatus::GenericError;
  }
  if (status != GpStatus::Ok) image.Discard();
  return status;
}
