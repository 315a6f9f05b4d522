/*
 * Lends out a picture's own pixel memory, without a copy. Locking checks startup, arguments,
 * state, flags, format and rectangle in turn, then describes the area in lockedData and stores its
 * first pixel's address in the picture. That address serves as the locked mark and as the proof
 * that unlocking asks for, so a picture has one lock at a time.
 */
#include <cstdint>

#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/Startup.h"

namespace {

GpStatus CheckLockRect(const GpImage& image, const GpRect& rect) {
  if (rect.Width <= 0 || rect.Height <= 0 || rect.X < 0 || rect.Y < 0) {
    return GpStatus::InvalidParameter;
  }
  // Added in 64 bits: X = 2147483647 with Width = 1 would overflow an int, but here gives
  // 2147483648 and is refused.
  if (int64_t{rect.X} + rect.Width > image.Width() ||
      int64_t{rect.Y} + rect.Height > image.Height()) {
    return GpStatus::InvalidParameter;
  }
  return GpStatus::Ok;
}

}  // namespace

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, uint32_t flags,
                            PixelFormat format, BitmapData* lockedData) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (bitmap == nullptr || lockedData == nullptr) return GpStatus::InvalidParameter;
  if (!bitmap->HasImage()) return GpStatus::WrongState;
  if (bitmap->Locked()) return GpStatus::ObjectBusy;
  constexpr uint32_t knownModes =
      ImageLockModeRead | ImageLockModeWrite | ImageLockModeUserInputBuf;
  // UserInputBuf alone fails here as InvalidParameter; together with read or write it passes and
  // ends as NotImplemented below.
  if ((flags & ~knownModes) != 0 || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) {
    return GpStatus::InvalidParameter;
  }
  if ((flags & ImageLockModeUserInputBuf) != 0 || format != PixelFormat32bppARGB) {
    return GpStatus::NotImplemented;
  }
  const GpRect area = rect != nullptr ? *rect : GpRect{0, 0, bitmap->Width(), bitmap->Height()};
  const GpStatus rectStatus = CheckLockRect(*bitmap, area);
  if (rectStatus != GpStatus::Ok) return rectStatus;

  lockedData->Width = static_cast<uint32_t>(area.Width);
  lockedData->Height = static_cast<uint32_t>(area.Height);
  lockedData->Stride = static_cast<int32_t>(bitmap->Stride());
  lockedData->PixelFormat = PixelFormat32bppARGB;
  // Stride stays that of the whole picture, so one step leads to the same column a row down. In a
  // picture 10 pixels wide, X = 2 and Y = 3 start at byte 3 * 40 + 2 * 4 = 128.
  lockedData->Scan0 = bitmap->Row(area.Y) + static_cast<size_t>(area.X) * 4;
  lockedData->Reserved = 0;
  bitmap->SetLockedScan0(lockedData->Scan0);
  return GpStatus::Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (bitmap == nullptr || lockedData == nullptr) return GpStatus::InvalidParameter;
  if (!bitmap->Locked()) return GpStatus::WrongState;
  // A mismatch leaves the picture locked; the other fields of lockedData are not compared.
  if (lockedData->Scan0 != bitmap->LockedScan0()) return GpStatus::InvalidParameter;
  bitmap->SetLockedScan0(nullptr);
  return GpStatus::Ok;
}
