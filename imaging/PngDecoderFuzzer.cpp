// Decodes arbitrary bytes as a picture file. The fuzzer's mutations know the PNG format
// (tools/fuzz/PngMutator.h), so that changed files still pass their checksums.
#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/PngDecoder.h"
#include "tools/fuzz/InputBudget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TInputBudgetScope budget;
  GpImage image;
  DecodePng({data, size}, image);
  return 0;
}
