// Decodes arbitrary bytes as a picture file.
#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/PngDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GpImage image;
  DecodePng({data, size}, image);
  return 0;
}
