// Decodes arbitrary bytes as a picture file. The fuzzer's mutations know the PNG format
// (tools/fuzz/PngMutator.h), so that changed files still pass their checksums.
#include "png/PngPixels.h"
#include "png/decode/PngDecoder.h"
#include "system/InputBudget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInputBudgetScope budget;
  TPngRaster image;
  DecodePng({data, size}, image);
  budget.Limit(
      PictureInputBudgetBytes(size, image.HasImage() ? static_cast<int64_t>(image.Bytes()) : 0));
  return 0;
}
