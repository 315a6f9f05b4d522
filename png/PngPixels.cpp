#include "png/PngPixels.h"

#include <new>
#include <utility>

#include "system/Limits.h"
#include "system/OutOfMemory.h"

TPngError CheckPngPictureSize(int64_t width, int64_t height) noexcept {
  switch (CheckPictureLimits(width, height)) {
    case TPictureSize::Fits:
      return TPngError::None;
    case TPictureSize::Empty:
      return TPngError::Malformed;
    case TPictureSize::TooLarge:
      break;
  }
  return TPngError::OverLimit;
}

TPngError TPngRaster::Allocate(int width, int height) noexcept {
  Discard();
  const TPngError sizeError = CheckPngPictureSize(width, height);
  if (sizeError != TPngError::None) return sizeError;
  const TPngError error = OnOutOfMemory(TPngError::OutOfMemory, [&] {
    FPixels = AllocateLargeBytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return TPngError::None;
  });
  if (error != TPngError::None) return error;
  FWidth = width;
  FHeight = height;
  return TPngError::None;
}

TPngError TPngRaster::Adopt(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept {
  Discard();
  const TPngError sizeError = CheckPngPictureSize(width, height);
  if (sizeError != TPngError::None) return sizeError;
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  return TPngError::None;
}
