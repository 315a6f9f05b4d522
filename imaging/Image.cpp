/*
 * Gives a picture its pixels, newly allocated or taken over from a caller, and creates, measures
 * and frees pictures for the status-returning functions. Both ways of filling a picture drop the
 * old image before they check the size, so a refused size also costs the picture its former
 * pixels.
 */
#include "imaging/Image.h"

#include <new>
#include <utility>

#include "imaging/Startup.h"
#include "system/OutOfMemory.h"

GpStatus CheckPictureSize(int64_t width, int64_t height) noexcept {
  switch (CheckPictureLimits(width, height)) {
    case TPictureSize::Fits:
      return GpStatus::Ok;
    case TPictureSize::Empty:
      return GpStatus::InvalidParameter;
    case TPictureSize::TooLarge:
      break;
  }
  return GpStatus::ValueOverflow;
}

GpStatus GpImage::Allocate(int width, int height) noexcept {
  Discard();
  const GpStatus sizeStatus = CheckPictureSize(width, height);
  if (sizeStatus != GpStatus::Ok) return sizeStatus;
  return OnOutOfMemory(GpStatus::OutOfMemory, [&] {
    FRaster.AllocatePixels(width, height);
    return GpStatus::Ok;
  });
}

// Only the element type changes here; the byte overload does the work and owns the block from then
// on.
GpStatus GpImage::Adopt(int width, int height, TLargeBuffer<uint32_t> pixels) noexcept {
  // The deleter frees a block the same way whatever its element type.
  const TLargeBufferDeleter deleter = pixels.get_deleter();
  return Adopt(width, height,
               TLargeBuffer<uint8_t>(reinterpret_cast<uint8_t*>(pixels.release()), deleter));
}

GpStatus GpImage::Adopt(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept {
  Discard();
  // On a refused size pixels still owns the block and frees it on return.
  const GpStatus sizeStatus = CheckPictureSize(width, height);
  if (sizeStatus != GpStatus::Ok) return sizeStatus;
  FRaster.AdoptPixels(width, height, std::move(pixels));
  return GpStatus::Ok;
}

void GpImage::Discard() noexcept {
  FRaster.Discard();
  // A lock address belongs to the rows just dropped; left set, it would make the next image count
  // as locked.
  FLockedScan0 = nullptr;
}

GpBitmapPtr NewEmptyPicture() noexcept {
  // The pointer changes owner because the deleters differ: GpBitmapPtr frees through
  // GdipDisposeImage.
  return OnOutOfMemory(GpBitmapPtr(),
                       [] { return GpBitmapPtr(std::make_unique<GpImage>().release()); });
}

GpStatus GdipDisposeImage(GpImage* image) noexcept {
  if (image == nullptr) return GpStatus::InvalidParameter;
  // A plain unique_ptr, since GpBitmapPtr's deleter would call this function again.
  const std::unique_ptr<GpImage> owned(image);
  return GdiplusRunning() ? GpStatus::Ok : GpStatus::GdiplusNotInitialized;
}

GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                                   uint8_t* scan0, GpBitmapPtr* bitmap) noexcept {
  if (bitmap == nullptr) return GpStatus::InvalidParameter;
  // Made before the other checks, so that a refusal still has an empty picture to hand over; the
  // slot becomes null only when this fails.
  GpBitmapPtr picture = NewEmptyPicture();
  if (picture == nullptr) {
    bitmap->reset();
    return GpStatus::OutOfMemory;
  }
  GpStatus status = GpStatus::Ok;
  if (!GdiplusRunning()) {
    status = GpStatus::GdiplusNotInitialized;
  } else if (stride != 0 || scan0 != nullptr || format != PixelFormat32bppARGB) {
    status = GpStatus::NotImplemented;
  } else {
    status = picture->Allocate(width, height);
  }
  *bitmap = std::move(picture);
  return status;
}

namespace {

// Start-up is tested first, so a null image before start-up gives GdiplusNotInitialized, not
// InvalidParameter. After Ok the caller may write through out.
GpStatus CheckImageQuery(const GpImage* image, const uint32_t* out) {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (image == nullptr || out == nullptr) return GpStatus::InvalidParameter;
  if (!image->HasImage()) return GpStatus::WrongState;
  return GpStatus::Ok;
}

}  // namespace

GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width) noexcept {
  const GpStatus status = CheckImageQuery(image, width);
  if (status == GpStatus::Ok) *width = static_cast<uint32_t>(image->Width());
  return status;
}

GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height) noexcept {
  const GpStatus status = CheckImageQuery(image, height);
  if (status == GpStatus::Ok) *height = static_cast<uint32_t>(image->Height());
  return status;
}
