#include "imaging/BmpDecoder.h"

#include <utility>

#include "bmp/BmpReader.h"
#include "imaging/CodecStatus.h"
#include "imaging/Image.h"

GpStatus DecodeBmp(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  // Decoded straight into the picture's pixels: a load holds the picture alone, and
  // pixels a short file does not supply stay untouched zero pages (transparent).
  TBmpRaster raster;
  GpStatus status = StatusOf(ReadBmp(bytes, raster, {}, TBmpFourthByte::Opaque));
  if (status == GpStatus::Ok) {
    status = CheckPictureSize(raster.Width, raster.Height);
    if (status == GpStatus::InvalidParameter) status = GpStatus::GenericError;  // no pixels
  }
  if (status == GpStatus::Ok) {
    status = image.Adopt(raster.Width, raster.Height, std::move(raster.Pixels));
  }
  if (status != GpStatus::Ok) image.Discard();
  return status;
}
