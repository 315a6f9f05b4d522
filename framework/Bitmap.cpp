/*
 * Fills a bitmap from a BMP file, from bytes in memory or with white, and keeps the canvas's
 * drawing surface pointing at the pixels it holds. Loading and resizing first build the new raster
 * in a local variable and then hand it to Assign, so an exception on the way leaves the old
 * picture in place. TakePixels goes through Assign too, to empty the bitmap once its buffer has
 * moved out. SetPixelFormat and ScanLine work on the pixels where they lie.
 */
#include "framework/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "bmp/BmpSource.h"
#include "framework/BmpLoad.h"
#include "framework/Errors.h"
#include "framework/FileStream.h"
#include "framework/Messages.h"
#include "system/Limits.h"

void TBitmap::LoadFromFile(const std::string& fileName) {
  // The stream refuses a folder, FIFO, socket or device, so only a regular file is read.
  TFileStream stream(fileName, fmOpenRead | fmShareExclusive);
  // Read by position straight into the raster: the file is never held whole in memory.
  const int64_t position = std::max<int64_t>(0, stream.Position());
  // A position at or past the end gives 0 here, so the load goes on as for an empty file.
  const int64_t remaining = std::max<int64_t>(0, stream.Size() - position);
  if (remaining > kMaxBmpFileBytes) throw EInvalidGraphic(kInvalidGraphicMessage);
  // The source reads through the stream's handle, so the stream must stay open until LoadBmp
  // returns.
  const TBmpFileSource source(stream.Handle(), static_cast<uint64_t>(position),
                              static_cast<uint64_t>(remaining));
  TBmpBitmap raster = LoadBmp(source);
  Assign(raster.Width, raster.Height, std::move(raster.Pixels), raster.PixelFormat);
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> bytes) {
  TBmpBitmap raster = LoadBmp(bytes);
  Assign(raster.Width, raster.Height, std::move(raster.Pixels), raster.PixelFormat);
}

void TBitmap::SetSizeWhite(int width, int height) {
  // A bitmap may have no rows or no columns; each side is still held to the limits.
  if (width < 0 || height < 0 ||
      CheckPictureLimits(std::max(width, 1), std::max(height, 1)) == TPictureSize::TooLarge) {
    throw EInvalidGraphic(kInvalidGraphicMessage);
  }
  // Widened before multiplying, so the product is not formed in int.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  TPixelBuffer pixels;
  if (count > 0) {
    pixels = MakePixelBuffer(count);
    std::fill(pixels.get(), pixels.get() + count, 0xFFFFFFFFu);
  }
  // With a zero side the buffer stays empty while the other side keeps its value, so 0 x 5 is
  // still five rows high.
  Assign(width, height, std::move(pixels), TPixelFormat::pfDevice);
}

void TBitmap::SetPixelFormat(TPixelFormat pixelFormat) {
  switch (pixelFormat) {
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
      break;
    case TPixelFormat::pf24bit: {
      const size_t count = static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight);
      // Clears the top byte in place: 0xFF102030 becomes 0x00102030. Setting pf32bit afterwards
      // does not bring it back.
      for (size_t i = 0; i < count; ++i) FPixels[i] &= 0x00FFFFFF;
      break;
    }
    default:
      throw EUnsupportedGraphic(kInvalidGraphicMessage);
  }
  FPixelFormat = pixelFormat;
}

// as_const picks the const overload, where the range check lives; without it this would call
// itself. Casting const away is sound because this overload runs only on a non-const bitmap.
uint8_t* TBitmap::ScanLine(int y) { return const_cast<uint8_t*>(std::as_const(*this).ScanLine(y)); }

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) throw std::out_of_range("scan line index out of range");
  // The offset counts pixels, not bytes: row 2 of a bitmap 5 wide starts at pixel 10, byte 40.
  return reinterpret_cast<const uint8_t*>(FPixels.get() +
                                          static_cast<size_t>(y) * static_cast<size_t>(FWidth));
}

TPixelBuffer TBitmap::TakePixels() {
  TPixelBuffer pixels = std::move(FPixels);
  // Resets the size and the surface as well, so the canvas does not go on describing pixels the
  // caller now owns. The pixel format stays.
  Assign(0, 0, {}, FPixelFormat);
  return pixels;
}

// FSurface.Bits is a plain pointer into FPixels, so it is taken after the move and must be renewed
// whenever the buffer changes. Replacing the buffer also ends the use of row pointers got earlier
// from ScanLine. The surface's scale and the canvas's lock count are left alone.
void TBitmap::Assign(int width, int height, TPixelBuffer pixels, TPixelFormat pixelFormat) {
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  FPixelFormat = pixelFormat;
  FCanvas.FSurface.Bits = reinterpret_cast<uint8_t*>(FPixels.get());
  FCanvas.FSurface.Width = width;
  FCanvas.FSurface.Height = height;
  FCanvas.FSurface.Stride = width * 4;
}
