/*
 * Translates the shared picture limits into the codec's errors and applies them before a raster
 * gets its pixels, newly allocated or handed over.
 */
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
  // Comes before the size check, so that a refused size leaves no earlier picture behind either.
  Discard();
  const TPngError sizeError = CheckPngPictureSize(width, height);
  if (sizeError != TPngError::None) return sizeError;
  // An allocation failure becomes a returned error here; escaping this noexcept method, the
  // exception would end the program.
  return OnOutOfMemory(TPngError::OutOfMemory, [&] {
    AllocatePixels(width, height);
    return TPngError::None;
  });
}

TPngError TPngRaster::Adopt(int width, int height, TLargeBuffer<uint8_t> pixels) noexcept {
  Discard();
  const TPngError sizeError = CheckPngPictureSize(width, height);
  if (sizeError != TPngError::None) return sizeError;
  AdoptPixels(width, height, std::move(pixels));
  return TPngError::None;
}
