#pragma once
// The class library's bitmap: a raster read from a BMP file (or made blank), its pixel
// format, row access, and a canvas whose handle is a drawing surface.
//
// Pixels are held as 32-bit rows, bytes blue, green, red, fourth byte, row 0 on top,
// whatever form the file had. A file stored uncompressed at 32 bits without masks keeps
// its fourth byte exactly; every other form has fourth byte 0 (or the alpha of an alpha
// mask). PixelFormat reports the depth the file had until it is set to pf32bit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "framework/DeviceContext.h"
#include "framework/PixelBuffer.h"
#include "framework/PixelFormat.h"

class TCanvas {
 public:
  // The framework's lock for a drawing surface; counts nested locks.
  void Lock() { ++FLockCount; }
  void Unlock() {
    if (FLockCount > 0) --FLockCount;
  }
  int LockCount() const { return FLockCount; }
  HDC Handle() { return &FSurface; }
  // Device pixels per unit of what is drawn through the handle; 1 unless set.
  void SetScale(double scale) { FSurface.Scale = scale; }

 private:
  friend class TBitmap;
  TDeviceContext FSurface;
  int FLockCount = 0;
};

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Throw EFOpenError, EInvalidGraphic / EUnsupportedGraphic or EReadError. An empty
  // file gives a 0 x 0 bitmap. On failure the bitmap keeps what it held. The file is read
  // by position; LoadFromBytes reads a file already held in memory.
  void LoadFromFile(const std::string& fileName);
  void LoadFromBytes(std::span<const uint8_t> bytes);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // A blank raster of the given size in the screen's format, every pixel white
  // (bytes FF FF FF FF). Throws EInvalidGraphic for a negative or too large size.
  void SetSizeWhite(int width, int height);

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // pf32bit and pfDevice (a 32-bit screen) keep every byte; pf24bit drops the fourth
  // byte to 0. Reducing to fewer colours is not done here: EUnsupportedGraphic.
  void SetPixelFormat(TPixelFormat pixelFormat);

  // Row y (0 = top) of 4 * Width() bytes; std::out_of_range outside 0 .. Height() - 1.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  int Stride() const { return FWidth * 4; }
  // The Width() * Height() pixels, rows without padding, for the caller to keep; the
  // bitmap is then 0 x 0.
  TPixelBuffer TakePixels();

  // Its Handle describes the current pixels, after every load and resize.
  TCanvas& Canvas() { return FCanvas; }

 private:
  void Assign(int width, int height, TPixelBuffer pixels, TPixelFormat pixelFormat);

  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
  TPixelBuffer FPixels;  // FWidth * FHeight pixels
  TCanvas FCanvas;
};
