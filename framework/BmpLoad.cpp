/*
 * Wraps ReadBmp for callers that expect exceptions and a TPixelFormat. Both LoadBmp overloads end
 * in the one taking a source: it reads into a local raster, passes an error code to Throw, and
 * otherwise moves the pixels into the result with a format worked out by FormatOf. No partly read
 * bitmap is returned, since Throw does not come back.
 */
#include "framework/BmpLoad.h"

#include <new>
#include <utility>

#include "framework/Errors.h"
#include "framework/Messages.h"

namespace {

TPixelFormat FormatOf(const TBmpHeader& header) {
  switch (header.BitCount) {
    case 1:
      return TPixelFormat::pf1bit;
    case 4:
      return TPixelFormat::pf4bit;
    case 8:
      return TPixelFormat::pf8bit;
    case 16:
      // Five bits for each colour. The alpha mask must be 0 too: the same colour masks with an
      // alpha bit give pfCustom.
      if (header.Masks.Red == 0x7C00 && header.Masks.Green == 0x03E0 &&
          header.Masks.Blue == 0x001F && header.Masks.Alpha == 0) {
        return TPixelFormat::pf15bit;
      }
      // Here green has six bits, 0x07E0, and red sits one bit higher than in the 15-bit layout.
      if (header.Masks.Red == 0xF800 && header.Masks.Green == 0x07E0 &&
          header.Masks.Blue == 0x001F && header.Masks.Alpha == 0) {
        return TPixelFormat::pf16bit;
      }
      return TPixelFormat::pfCustom;
    case 24:
      return TPixelFormat::pf24bit;
    case 32:
      // At 32 bits the encoding decides, not the masks: a file that is not Rgb is pfCustom even if
      // its masks describe the usual byte order.
      return header.Encoding == TBmpEncoding::Rgb ? TPixelFormat::pf32bit : TPixelFormat::pfCustom;
    // A depth of 2, which DecodeBmpRows can decode, ends here as well.
    default:
      return TPixelFormat::pfCustom;
  }
}

[[noreturn]] void Throw(TBmpError error) {
  switch (error) {
    case TBmpError::CutShort:
      throw EReadError(kReadErrorMessage);
    case TBmpError::Unsupported:
      throw EUnsupportedGraphic(kInvalidGraphicMessage);
    case TBmpError::OverLimit:
      throw EGraphicTooLarge(kInvalidGraphicMessage);
    case TBmpError::OutOfMemory:
      throw std::bad_alloc();
    // LoadBmp does not pass None; it is listed with Malformed so that both reach the throw below,
    // which also catches a value outside the enumeration and keeps the function from returning.
    case TBmpError::None:
    case TBmpError::Malformed:
      break;
  }
  throw EInvalidGraphic(kInvalidGraphicMessage);
}

}  // namespace

TBmpBitmap LoadBmp(const TBmpSource& source, const TBmpLimits& limits, TBmpFourthByte fourthByte) {
  TBmpRaster raster;
  const TBmpError error = ReadBmp(source, raster, limits, fourthByte);
  if (error != TBmpError::None) Throw(error);
  TBmpBitmap bitmap;
  bitmap.Width = raster.Width;
  bitmap.Height = raster.Height;
  // An empty file has no header to tell its depth.
  if (source.Size() > 0) bitmap.PixelFormat = FormatOf(raster.Header);
  bitmap.Pixels = std::move(raster.Pixels);
  return bitmap;
}

TBmpBitmap LoadBmp(std::span<const uint8_t> bytes, const TBmpLimits& limits,
                   TBmpFourthByte fourthByte) {
  // The temporary source lives until the call returns, which covers all the reading.
  return LoadBmp(TBmpMemorySource(bytes), limits, fourthByte);
}
