#include "imaging/BmpDecoder.h"

#include <new>
#include <utility>

#include "framework/BmpReader.h"
#include "framework/Errors.h"
#include "imaging/Image.h"

GpStatus DecodeBmp(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  GpStatus status = GpStatus::GenericError;
  try {
    // Decoded straight into the picture's pixels: a load holds the picture alone, and
    // pixels a short file does not supply stay untouched zero pages (transparent).
    TBmpRaster raster = ReadBmp(bytes, {}, TBmpFourthByte::Opaque);
    status = CheckPictureSize(raster.Width, raster.Height);
    if (status == GpStatus::InvalidParameter) status = GpStatus::GenericError;  // no pixels
    if (status == GpStatus::Ok) {
      status = image.Adopt(raster.Width, raster.Height, std::move(raster.Pixels));
    }
  } catch (const EGraphicTooLarge&) {
    status = GpStatus::ValueOverflow;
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
