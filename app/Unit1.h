#pragma once
// The main window: a button bar with three commands, a picture area and a note box, and
// the picture the commands make, save and load.

#include <functional>

#include "framework/widgets/Form.h"
#include "imaging/GdiPlus.h"
#include "ui_Unit1.h"

class QObject;
class QResizeEvent;
class TBitmap;

class TForm1 : public TForm, public Ui_TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The commands behind the three buttons. Each may throw; a click runs it through the
  // application's error box, so no exception leaves the click. A new picture or a load
  // that fails leaves the window empty and no picture held, so a save after it does
  // nothing.
  void Button1Click(QObject* sender);  // new picture from "bug.bmp", note "テントウ虫"
  void Button2Click(QObject* sender);  // save note and picture to "aaa.dat", clear the window
  void Button3Click(QObject* sender);  // load note and picture from "aaa.dat" and show them

  // The held picture, or null.
  GpBitmap* Picture() const { return FGPBitmap.get(); }
  // Draws the held picture scaled into the whole picture area, over white. Public so that
  // the benchmarks can time it apart from the commands that end with it.
  void ShowPicture();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormDestroy(QObject* sender);
  // Runs the steps of a command that fills the window; when one throws, no picture is held
  // and the window is emptied before the error goes on to the error box.
  void FillOrEmpty(const std::function<void()>& steps);
  // Makes the held picture from the bitmap; throws EOutOfMemory when a picture of its size
  // cannot be made or filled.
  void MakePicture(TBitmap& bitmap);

  GpBitmapPtr FGPBitmap;
};
