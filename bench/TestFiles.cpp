/*
 * Makes one picture in memory and writes it out in several forms under a common stem. The data
 * file comes last, because the window makes it from a BMP written just before.
 */
#include "bench/TestFiles.h"

#include "bench/TestPictureFiles.h"

std::string TestFileName(const std::string& folder, TPictureKind kind, int size,
                         const std::string& suffix) {
  return folder + "/" + PictureStem(kind, size) + suffix;
}

void WriteTestFiles(TWindowCommands& window, const std::string& folder, TPictureKind kind,
                    int size) {
  const TTestPicture picture = MakeTestPicture(kind, size);
  WriteBmpFile(TestFileName(folder, kind, size, "-32.bmp"), picture, TBmpForm::Bgra32);
  WriteBmpFile(TestFileName(folder, kind, size, "-32a.bmp"), picture, TBmpForm::Bgra32AlphaMask);
  WriteBmpFile(TestFileName(folder, kind, size, "-24.bmp"), picture, TBmpForm::Bgr24);
  WriteRgba(TestFileName(folder, kind, size, ".rgba"), picture);
  // These four calls depend on each other: choose the BMP, import it, save it, then move the saved
  // file to its final name.
  window.UseBmp(TestFileName(folder, kind, size, "-32.bmp"));
  window.NewPicture();
  window.Save();
  window.KeepSaved(TestFileName(folder, kind, size, ".dat"));
}
