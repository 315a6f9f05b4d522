#pragma once
// The picture operations: start-up and shut-down, 32-bit ARGB pictures, pixel locks,
// the encoder list, PNG encoding and decoding through a stream, and scaled drawing onto
// a drawing surface. No operation throws; each reports a status, Ok = 0.

#include <cstdint>
#include <memory>

#include "framework/DeviceContext.h"
#include "framework/Streams.h"

enum class GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18,
};

using PixelFormat = int32_t;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;

// ---- start-up and shut-down ----

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};
struct GdiplusStartupOutput {};

// Every other operation fails with GdiplusNotInitialized unless a start-up is in force.
GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output);
// A token not (or no longer) in force gives WrongState.
GpStatus GdiplusShutdown(uintptr_t token);

// ---- pictures ----

class GpImage;  // a picture; it may hold no image (a failed creation or decode)
using GpBitmap = GpImage;

// Releases the picture. Always frees it, also after shut-down.
GpStatus GdipDisposeImage(GpImage* image);

struct GpImageDeleter {
  void operator()(GpImage* image) const noexcept { GdipDisposeImage(image); }
};
using GpBitmapPtr = std::unique_ptr<GpBitmap, GpImageDeleter>;

// A new picture, all pixels zero. Only stride 0, no caller memory and
// PixelFormat32bppARGB are supported. The slot receives nothing on failure.
GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                                   uint8_t* scan0, GpBitmapPtr* bitmap);

GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width);
GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height);

// ---- pixel access ----

struct GpRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

enum ImageLockMode : uint32_t {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
};

struct BitmapData {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t Stride = 0;  // bytes from one row to the next
  PixelFormat PixelFormat = 0;
  void* Scan0 = nullptr;  // top row
  uintptr_t Reserved = 0;
};

// Fails for a picture with no image, a rectangle that is empty or outside the picture,
// a format other than PixelFormat32bppARGB, or a picture already locked.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, uint32_t flags,
                            PixelFormat format, BitmapData* lockedData);
// Commits written pixels.
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData);

// ---- codecs ----

struct CLSID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const CLSID&, const CLSID&) = default;
};
using GUID = CLSID;

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const char16_t* CodecName = nullptr;
  const char16_t* FormatDescription = nullptr;
  const char16_t* FilenameExtension = nullptr;
  const char16_t* MimeType = nullptr;
};

struct EncoderParameters;  // none are supported; pass nullptr

// size is the byte count of the list GdipGetImageEncoders fills.
GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size);
GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size, ImageCodecInfo* encoders);

// Writes a complete image file at the stream's position. A picture with no image writes
// nothing and fails.
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams);

// Reads an image of any recognised format from the stream's position. The slot always
// receives a picture; on failure it holds no image and the status says why.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmapPtr* bitmap);

// ---- drawing ----

class GpGraphics;
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
struct GpGraphicsDeleter {
  void operator()(GpGraphics* graphics) const noexcept { GdipDeleteGraphics(graphics); }
};
using GpGraphicsPtr = std::unique_ptr<GpGraphics, GpGraphicsDeleter>;

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphicsPtr* graphics);
// Scales the whole picture into the rectangle and blends it by its alpha over the surface.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width,
                            int height);
