#pragma once
// The main window in this process, made as the program makes it but on Qt's offscreen
// platform, for the tests, benchmarks and tools that drive its commands. The picture
// operations start first and end last, and the window goes before the application: the
// order the program itself keeps.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "imaging/GdiplusSession.h"

class TApplication;
class TForm1;

enum class TWindowPlatform {
  tpOffscreen,
  // Another platform when QT_QPA_PLATFORM names one, to watch a benchmark's window.
  tpOffscreenUnlessNamed,
};

class TOffscreenWindow {
 public:
  // programName is the application's argv[0], which its title comes from. Throws
  // std::runtime_error when the picture operations cannot start.
  explicit TOffscreenWindow(const std::string& programName = "picnote",
                            TWindowPlatform platform = TWindowPlatform::tpOffscreen);
  ~TOffscreenWindow();
  TOffscreenWindow(const TOffscreenWindow&) = delete;
  TOffscreenWindow& operator=(const TOffscreenWindow&) = delete;

  TForm1& Form() const { return *FForm; }

  // From now on an error box is kept, not shown: a box shown offscreen would wait for a
  // click nobody makes.
  void KeepErrorBoxes();
  // The text of the last error box kept since the previous call, or an empty text.
  QString TakeShownError();

 private:
  TGdiplusSession FSession;  // first made, last ended: it outlives the window
  std::vector<char> FProgramName;
  int FArgc = 1;
  char* FArgv[2] = {nullptr, nullptr};
  std::unique_ptr<TApplication> FApplication;
  std::unique_ptr<TForm1> FForm;  // last, so that it goes before the application
  QString FShownError;
};
