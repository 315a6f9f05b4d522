// Reads the fuzzer's bytes as a data file, from memory rather than disk.
#include "datafile/DataFileBlocks.h"
#include "framework/Errors.h"
#include "imaging/GdiplusSession.h"
#include "imaging/Image.h"
#include "system/InputBudget.h"

// Runs one input through the reader of both blocks with fresh working objects, then derives the
// budget's limit from the input's size and the decoded picture's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TGdiplusSession session;
  TInputBudgetScope budget;
  TStringList lines;
  TMemoryStream buffer;
  TMemoryStream file;
  file.WriteBuffer(data, static_cast<int64_t>(size));
  // Writing leaves the position at the end, where both block lengths would read as 0.
  file.SetPosition(0);
  GpBitmapPtr picture;
  std::u16string text;
  try {
    ReadDataFileBlocks(file, buffer, lines, "fuzz.dat", picture, text);
  } catch (const EReadError&) {
  }
  // A negative block length throws before the decoder runs, so the picture may still be null.
  const bool holdsImage = picture != nullptr && picture->HasImage();
  budget.Limit(
      PictureInputBudgetBytes(size, holdsImage ? static_cast<int64_t>(picture->Bytes()) : 0));
  return 0;
}
