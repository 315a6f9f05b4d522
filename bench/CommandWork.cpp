/*
 * Carries out the new, save, load and display commands as bare calls, with no window around them.
 * NewImageWork and LoadWork give the caller an owning pointer, while SaveWork and DisplayWork only
 * borrow the picture. As GDI+ requires, a TGdiplusSession must be alive before the first of these
 * calls and outlive the pictures they return.
 */
#include "bench/CommandWork.h"

#include "datafile/DataFile.h"
#include "imaging/RasterImport.h"

GpBitmapPtr NewImageWork(const std::string& bmpFileName) {
  TBitmap bitmap;
  bitmap.LoadFromFile(bmpFileName);
  GpBitmapPtr picture;
  // With a null pixel pointer GDI+ allocates the pixels itself, so the picture does not depend on
  // the local bitmap, which is gone after the return.
  GdipCreateBitmapFromScan0(bitmap.Width(), bitmap.Height(), 0, PixelFormat32bppARGB, nullptr,
                            &picture);
  CopyToGPBitmap(bitmap, picture.get());
  return picture;
}

int32_t SaveWork(const std::string& dataFileName, GpBitmap* picture) {
  return SaveDataFile(dataFileName, picture, kBenchNote);
}

GpBitmapPtr LoadWork(const std::string& dataFileName) {
  GpBitmapPtr picture;
  std::u16string note;
  LoadDataFile(dataFileName, picture, note);
  return picture;
}

void DisplayWork(GpBitmap* picture, TBitmap& surface) {
  constexpr int kAreaSize = 200;
  surface.SetSizeWhite(kAreaSize, kAreaSize);
  GpGraphicsPtr graphics;
  GdipCreateFromHDC(surface.Canvas().Handle(), &graphics);
  GdipDrawImageRectI(graphics.get(), picture, 0, 0, kAreaSize, kAreaSize);
}

TGdiplusSession::TGdiplusSession() {
  GdiplusStartupInput input;
  GdiplusStartup(&FToken, &input, nullptr);
}

TGdiplusSession::~TGdiplusSession() { GdiplusShutdown(FToken); }
