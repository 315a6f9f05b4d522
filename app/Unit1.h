#pragma once
// The main window: a button bar with three commands, a picture area and a note box, and
// the picture the commands make, save and load.

#include <functional>
#include <memory>

#include "framework/widgets/Form.h"
#include "imaging/GdiPlus.h"
#include "ui_Unit1.h"

class QCloseEvent;
class QObject;
class QResizeEvent;
class TBitmap;
class TCommandWorker;
struct TImageGeometry;

class TForm1 : public TForm, public Ui_TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The commands behind the three buttons. Each may throw; a click runs it through the
  // application's error box, so no exception leaves the click. A new picture or a load
  // that fails leaves the window empty and no picture held, so a save after it does
  // nothing. Each does its reading, converting, encoding, writing and decoding, and the
  // drawing of the picture into the area, on a worker thread (TCommandWorker) and returns
  // when that has ended; the window answers meanwhile, and a command that takes long shows
  // a progress dialog whose Cancel stops it: a cancelled save leaves the old file and the
  // window as they were, a cancelled new picture or load leaves the window empty and no
  // picture held, with no error box.
  void Button1Click(QObject* sender);  // new picture from "bug.bmp", note "テントウ虫"
  void Button2Click(QObject* sender);  // save note and picture to "aaa.dat", clear the window
  void Button3Click(QObject* sender);  // load note and picture from "aaa.dat" and show them

  // The held picture, or null.
  GpBitmap* Picture() const { return FGPBitmap.get(); }
  // Draws the held picture scaled into the whole picture area, over white. Public so that
  // the benchmarks can time it apart from the commands that end with it.
  void ShowPicture();

  // Whether a command is at work (on its worker thread).
  bool CommandRunning() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Closing the window while a command works cancels it; the program ends once it has
  // stopped (a save keeps the old file whole, or has put the new one in place).
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormDestroy(QObject* sender);
  // Runs the steps of a command that fills the window; when one throws, no picture is held
  // and the window is emptied before the error goes on to the error box.
  void FillOrEmpty(const std::function<void()>& steps);
  // Makes the held picture from the bitmap; throws EOutOfMemory when a picture of its size
  // cannot be made or filled.
  void MakePicture(TBitmap& bitmap);
  // The held picture drawn as the display step draws it, into a fresh white bitmap for
  // an area of the given geometry; runs on any thread.
  std::unique_ptr<TBitmap> DrawPicture(const TImageGeometry& geometry) const;

  // While a command works, only its worker thread touches the held picture.
  GpBitmapPtr FGPBitmap;
  std::unique_ptr<TCommandWorker> FWorker;
};
