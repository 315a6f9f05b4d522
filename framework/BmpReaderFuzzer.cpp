// Fuzz entry point of the BMP reader. A smaller pixel limit than the program's keeps each
// run fast; the limit itself is tested on its own. Every pixel is read back so that a
// raster shorter than its size claims shows up under the address sanitizer.
#include <cstddef>
#include <cstdint>

#include "framework/BmpReader.h"
#include "framework/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const TBmpRaster raster = ReadBmp({data, size}, TBmpLimits{int64_t{1} << 16});
    volatile uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t{raster.Width} * raster.Height; ++i)
      sum = sum + raster.Pixels[i];
  } catch (const EInvalidGraphic&) {
  } catch (const EReadError&) {
  }
  return 0;
}
