#pragma once
// The picture operations: start-up and shut-down, 32-bit ARGB pictures, pixel locks,
// the encoder list, PNG encoding and decoding through a stream, and scaled drawing onto
// a drawing surface. No operation throws; each reports a status, Ok = 0.
//
// Statuses shared by every operation:
//   GdiplusNotInitialized  no start-up is in force (before start-up, after shut-down)
//   InvalidParameter       a null argument or a value out of range
//   WrongState             the picture holds no image (a failed creation or decode)
//   ObjectBusy             the picture is locked
//   ValueOverflow          a size beyond kMaxPictureSide / kMaxPicturePixels
//   OutOfMemory            an allocation failed

#include <cstdint>
#include <memory>

#include "framework/DeviceContext.h"
#include "framework/Streams.h"
#include "system/Limits.h"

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
  UnsupportedGdiplusVersion = 17,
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
// Start-ups may nest; each hands out its own token.
GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output) noexcept;
// A token not (or no longer) in force gives WrongState.
GpStatus GdiplusShutdown(uintptr_t token) noexcept;

// ---- pictures ----

class GpImage;  // a picture; it may hold no image (a failed creation or decode)
using GpBitmap = GpImage;

// Releases the picture. Always frees it, also while locked and after shut-down (the
// status then says GdiplusNotInitialized all the same).
GpStatus GdipDisposeImage(GpImage* image) noexcept;

struct GpImageDeleter {
  void operator()(GpImage* image) const noexcept { GdipDisposeImage(image); }
};
using GpBitmapPtr = std::unique_ptr<GpBitmap, GpImageDeleter>;

// A new picture, all pixels zero. Only stride 0, no caller memory and
// PixelFormat32bppARGB are supported (NotImplemented otherwise). The slot always
// receives a picture; on failure (a side of 0 or less, too large, unsupported) it holds
// no image and the status says why.
GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                                   uint8_t* scan0, GpBitmapPtr* bitmap) noexcept;

GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width) noexcept;
GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height) noexcept;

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
  ImageLockModeUserInputBuf = 4,  // not supported
};

struct BitmapData {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t Stride = 0;  // bytes from one row to the next
  ::PixelFormat PixelFormat = 0;
  void* Scan0 = nullptr;  // top row
  uintptr_t Reserved = 0;
};

// Locks rect (null: the whole picture) for reading, writing or both. The lock hands out
// the picture's own rows, so written pixels are in place once the picture is unlocked.
// Fails for a picture with no image (WrongState), a rectangle that is empty or reaches
// outside the picture or flags without a read or write mode (InvalidParameter), a
// format other than PixelFormat32bppARGB or a caller's buffer (NotImplemented), and a
// picture already locked (ObjectBusy).
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, uint32_t flags,
                            PixelFormat format, BitmapData* lockedData) noexcept;
// Ends the lock that lockedData describes, committing written pixels. WrongState when
// the picture is not locked, InvalidParameter when lockedData is not its lock.
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData) noexcept;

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

// size is the byte count of the list GdipGetImageEncoders fills. The strings the entries
// point to are static and stay valid.
GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size) noexcept;
// InvalidParameter when numEncoders is not the count reported, InsufficientBuffer when
// size is short of the byte count.
GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size,
                              ImageCodecInfo* encoders) noexcept;

// Writes a complete image file at the stream's position: PNG (8-bit RGBA, alpha kept
// exactly) or BMP (32 bits, the fourth byte alpha). An unknown (or null) class id gives
// InvalidParameter, encoder parameters NotImplemented, a picture with no image
// WrongState, each without writing anything; a stream that does not take every byte
// gives Win32Error.
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams) noexcept;

// Reads every byte from the stream's position to its end and decodes the image by its
// content: PNG of any colour type and bit depth (16-bit samples rounded to 8, gray made
// R = G = B, alpha 255 where the file has none), and BMP (a file with an alpha mask keeps
// that alpha, any other is opaque: a 32-bit file's fourth byte is then unused). The slot
// always receives a picture; on failure it holds no image and the status says why:
// UnknownImageFormat for bytes of no recognised format or an encoding not drawn here,
// GenericError for a damaged or truncated image, ValueOverflow for an image beyond the size
// limits, Win32Error for a stream that throws.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmapPtr* bitmap) noexcept;

// ---- drawing ----

class GpGraphics;
// Always frees the drawing surface object, also after shut-down.
GpStatus GdipDeleteGraphics(GpGraphics* graphics) noexcept;
struct GpGraphicsDeleter {
  void operator()(GpGraphics* graphics) const noexcept { GdipDeleteGraphics(graphics); }
};
using GpGraphicsPtr = std::unique_ptr<GpGraphics, GpGraphicsDeleter>;

// A drawing surface over hdc, which must outlive it.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphicsPtr* graphics) noexcept;
// Scales the whole picture into the rectangle (x, y, width, height), aspect ratio not
// kept, and blends it by its alpha over the surface; what falls outside the surface is
// clipped. Shrinking averages what each pixel covers (no aliasing), enlarging
// interpolates bilinearly, both on premultiplied values (no dark fringes at transparent
// edges). A negative width or height mirrors the picture; a zero one draws nothing.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width,
                            int height) noexcept;
