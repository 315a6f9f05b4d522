// Decodes arbitrary bytes as a picture file. The fuzzer's mutations know the PNG format
// (tools/fuzz/PngMutator.h), so that changed files still pass their checksums. A file
// that decodes must pass the stream check too: the check, asked before a large picture
// is taken, refuses only what libpng would refuse, and libpng decides every small one.
#include <cstdlib>

#include "png/PngPixels.h"
#include "png/decode/PngDecoder.h"
#include "png/decode/PngHollowFileCheck.h"
#include "png/decode/PngSurvey.h"
#include "system/InputBudget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInputBudgetScope budget;
  TPngRaster image;
  DecodePng({data, size}, image);
  TPngSurvey survey;
  if (image.HasImage() && SurveyPng({data, size}, survey) == TPngError::None &&
      !IdatRunFillsRows({data, size}, survey.FirstIdatOffset,
                        {survey.RowRuns.data(), survey.RowRunCount})) {
    std::abort();
  }
  budget.Limit(
      PictureInputBudgetBytes(size, image.HasImage() ? static_cast<int64_t>(image.Bytes()) : 0));
  return 0;
}
