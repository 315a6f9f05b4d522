#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/ReducedSource.h"
#include "imaging/Startup.h"
#include "system/FreeDeleter.h"
#include "system/OutOfMemory.h"

class GpGraphics {
 public:
  explicit GpGraphics(HDC surface) : FSurface(surface) {}
  HDC Surface() const { return FSurface; }

 private:
  HDC FSurface;
};

namespace {

struct TPixmanImageDeleter {
  void operator()(pixman_image_t* image) const noexcept { pixman_image_unref(image); }
};
using TPixmanImagePtr = std::unique_ptr<pixman_image_t, TPixmanImageDeleter>;

struct TSpan {
  int64_t Start = 0;  // first surface pixel covered by the destination
  int64_t Length = 0;
  bool Mirrored = false;
};

TSpan DestinationSpan(int origin, int extent) {
  if (extent >= 0) return {origin, extent, false};
  return {int64_t{origin} + extent, -int64_t{extent}, true};
}

// A large shrink is first done by a whole factor of about a quarter of it (see
// ReducedSource.h), so that pixman's convolution stays small while its box, which
// averages exactly what each output pixel covers, still does most of the work; the
// prefilter widens the average by a quarter at most.
int WholeFactor(double shrink) { return shrink >= 8 ? static_cast<int>(shrink / 4) : 1; }

// A box prefilter for shrinking (no aliasing, each output pixel the average of what it
// covers) and bilinear interpolation for enlarging.
void KernelsFor(double scale, pixman_kernel_t& reconstruct, pixman_kernel_t& sample) {
  if (scale > 1) {
    reconstruct = PIXMAN_KERNEL_BOX;
    sample = PIXMAN_KERNEL_BOX;
  } else {
    reconstruct = PIXMAN_KERNEL_LINEAR;
    sample = PIXMAN_KERNEL_IMPULSE;
  }
}

GpStatus Draw(const TDeviceContext& surface, const GpImage& image, int x, int y, int width,
              int height) {
  const TSpan spanX = DestinationSpan(x, width);
  const TSpan spanY = DestinationSpan(y, height);
  const int64_t left = std::max<int64_t>(spanX.Start, 0);
  const int64_t top = std::max<int64_t>(spanY.Start, 0);
  const int64_t right = std::min<int64_t>(spanX.Start + spanX.Length, surface.Width);
  const int64_t bottom = std::min<int64_t>(spanY.Start + spanY.Length, surface.Height);
  if (right <= left || bottom <= top) return GpStatus::Ok;

  const double shrinkX = static_cast<double>(image.Width()) / static_cast<double>(spanX.Length);
  const double shrinkY = static_cast<double>(image.Height()) / static_cast<double>(spanY.Length);
  TReducedSource source = MakeReducedSource(image, WholeFactor(shrinkX), WholeFactor(shrinkY));
  // Reduced pixels per destination pixel.
  const double scaleX = shrinkX / source.FactorX;
  const double scaleY = shrinkY / source.FactorY;

  const TPixmanImagePtr sourceImage(pixman_image_create_bits(
      PIXMAN_a8r8g8b8, source.Width, source.Height, source.Pixels.data(), source.Width * 4));
  const TPixmanImagePtr target(
      pixman_image_create_bits(PIXMAN_x8r8g8b8, surface.Width, surface.Height,
                               reinterpret_cast<uint32_t*>(surface.Bits), surface.Stride));
  if (sourceImage == nullptr || target == nullptr) return GpStatus::OutOfMemory;

  // Maps a destination pixel, counted from (left, top), to reduced-source coordinates;
  // the offsets of the clipped part go into the matrix, not into pixman's 16-bit origin.
  const double startX = static_cast<double>(left - spanX.Start);
  const double startY = static_cast<double>(top - spanY.Start);
  pixman_f_transform matrix;
  pixman_f_transform_init_identity(&matrix);
  const double reducedWidth = static_cast<double>(image.Width()) / source.FactorX;
  const double reducedHeight = static_cast<double>(image.Height()) / source.FactorY;
  matrix.m[0][0] = spanX.Mirrored ? -scaleX : scaleX;
  matrix.m[0][2] = spanX.Mirrored ? reducedWidth - startX * scaleX : startX * scaleX;
  matrix.m[1][1] = spanY.Mirrored ? -scaleY : scaleY;
  matrix.m[1][2] = spanY.Mirrored ? reducedHeight - startY * scaleY : startY * scaleY;
  pixman_transform transform;
  if (!pixman_transform_from_pixman_f_transform(&transform, &matrix) ||
      !pixman_image_set_transform(sourceImage.get(), &transform)) {
    return GpStatus::ValueOverflow;
  }

  if (scaleX <= 1 && scaleY <= 1) {
    // Enlarging only: plain bilinear interpolation, which pixman places exactly.
    if (!pixman_image_set_filter(sourceImage.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0)) {
      return GpStatus::OutOfMemory;
    }
  } else {
    pixman_kernel_t reconstructX, sampleX, reconstructY, sampleY;
    KernelsFor(scaleX, reconstructX, sampleX);
    KernelsFor(scaleY, reconstructY, sampleY);
    // pixman places each sample at the middle of one of 2^bits phases per pixel; 4 bits
    // keep that within 1/32 of a pixel.
    constexpr int kSubsampleBits = 4;
    int valueCount = 0;
    const std::unique_ptr<pixman_fixed_t, TFreeDeleter> values(
        pixman_filter_create_separable_convolution(
            &valueCount, pixman_double_to_fixed(std::max(scaleX, 1.0)),
            pixman_double_to_fixed(std::max(scaleY, 1.0)), reconstructX, reconstructY, sampleX,
            sampleY, kSubsampleBits, kSubsampleBits));
    if (values == nullptr ||
        !pixman_image_set_filter(sourceImage.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION,
                                 values.get(), valueCount)) {
      return GpStatus::OutOfMemory;
    }
  }
  // Beyond its edges the picture continues with its edge pixels, so the border of the
  // drawing does not fade towards transparent.
  pixman_image_set_repeat(sourceImage.get(), PIXMAN_REPEAT_PAD);

  pixman_image_composite32(PIXMAN_OP_OVER, sourceImage.get(), nullptr, target.get(), 0, 0, 0, 0,
                           static_cast<int32_t>(left), static_cast<int32_t>(top),
                           static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top));
  return GpStatus::Ok;
}

// The device pixels from origin to origin + extent covers, at scale device pixels per unit;
// both ends rounded alike, so drawings side by side meet without a gap.
bool ScaleSpan(double scale, int& origin, int& extent) {
  const double start = std::round(origin * scale);
  const double end = std::round((static_cast<double>(origin) + extent) * scale);
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  if (start < kMin || start > kMax || end - start < kMin || end - start > kMax) return false;
  origin = static_cast<int>(start);
  extent = static_cast<int>(end - start);
  return true;
}

}  // namespace

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphicsPtr* graphics) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (hdc == nullptr || graphics == nullptr) return GpStatus::InvalidParameter;
  return OnOutOfMemory(GpStatus::OutOfMemory, [&] {
    *graphics = GpGraphicsPtr(std::make_unique<GpGraphics>(hdc).release());
    return GpStatus::Ok;
  });
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) noexcept {
  if (graphics == nullptr) return GpStatus::InvalidParameter;
  const std::unique_ptr<GpGraphics> owned(graphics);
  return GdiplusRunning() ? GpStatus::Ok : GpStatus::GdiplusNotInitialized;
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width,
                            int height) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (graphics == nullptr || image == nullptr) return GpStatus::InvalidParameter;
  if (!image->HasImage()) return GpStatus::WrongState;
  if (image->Locked()) return GpStatus::ObjectBusy;
  const TDeviceContext& surface = *graphics->Surface();
  if (surface.Width < 0 || surface.Height < 0 || surface.Stride < 4 * int64_t{surface.Width} ||
      surface.Stride % 4 != 0 ||
      (surface.Bits == nullptr && surface.Width > 0 && surface.Height > 0) ||
      !std::isfinite(surface.Scale) || surface.Scale <= 0) {
    return GpStatus::InvalidParameter;
  }
  if (surface.Scale != 1 &&
      (!ScaleSpan(surface.Scale, x, width) || !ScaleSpan(surface.Scale, y, height))) {
    return GpStatus::ValueOverflow;
  }
  if (width == 0 || height == 0 || surface.Width == 0 || surface.Height == 0) return GpStatus::Ok;
  return OnOutOfMemory(GpStatus::OutOfMemory,
                       [&] { return Draw(surface, *image, x, y, width, height); });
}
