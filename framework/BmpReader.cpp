#include "framework/BmpReader.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "framework/BmpHeaders.h"
#include "framework/BmpPalette.h"
#include "framework/BmpPixels.h"
#include "framework/BmpRle.h"
#include "framework/ByteReader.h"
#include "framework/Errors.h"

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
      if (header.Masks.Red == 0x7C00 && header.Masks.Green == 0x03E0 &&
          header.Masks.Blue == 0x001F && header.Masks.Alpha == 0) {
        return TPixelFormat::pf15bit;
      }
      if (header.Masks.Red == 0xF800 && header.Masks.Green == 0x07E0 &&
          header.Masks.Blue == 0x001F && header.Masks.Alpha == 0) {
        return TPixelFormat::pf16bit;
      }
      return TPixelFormat::pfCustom;
    case 24:
      return TPixelFormat::pf24bit;
    case 32:
      return header.Encoding == TBmpEncoding::Rgb ? TPixelFormat::pf32bit : TPixelFormat::pfCustom;
    default:
      return TPixelFormat::pfCustom;
  }
}

}  // namespace

TBmpRaster ReadBmp(std::span<const uint8_t> bytes, const TBmpLimits& limits) {
  TBmpRaster raster;
  if (bytes.empty()) return raster;

  TByteReader reader(bytes);
  const TBmpHeader header = ReadBmpHeader(reader);
  const int64_t pixelCount = int64_t{header.Width} * header.Height;
  // Each side on its own too: a picture with no rows may not claim a row too long to address.
  if (pixelCount > limits.MaxPixels || header.Width > limits.MaxPixels ||
      header.Height > limits.MaxPixels) {
    throw EInvalidGraphic(kInvalidGraphicMessage);
  }
  const TBmpPalette palette = ReadBmpPalette(reader, header);

  // Writers that leave a gap before the pixels (an oversized table, alignment, a colour
  // profile) need the stated offset; an offset of 0, or one into the headers or past the
  // end, is a writer's slip, and the pixels then follow the table as they must.
  const uint64_t offset = header.OffBits >= palette.TableEnd && header.OffBits < bytes.size()
                              ? header.OffBits
                              : palette.TableEnd;
  const std::span<const uint8_t> data =
      bytes.subspan(static_cast<size_t>(std::min<uint64_t>(offset, bytes.size())));

  raster.Width = header.Width;
  raster.Height = header.Height;
  raster.PixelFormat = FormatOf(header);
  if (pixelCount == 0) return raster;
  raster.Pixels = MakePixelBuffer(static_cast<size_t>(pixelCount));
  if (header.Encoding == TBmpEncoding::Rle8 || header.Encoding == TBmpEncoding::Rle4) {
    std::fill(raster.Pixels.get(), raster.Pixels.get() + pixelCount, 0u);
    DecodeBmpRle(header, palette, data, raster.Pixels.get());
  } else {
    DecodeBmpRows(header, palette, data, raster.Pixels.get());
  }
  return raster;
}
