/*
 * Drives the real main form inside the current process and turns what it shows after a click into
 * one line of text. The constructor enters the folder, then makes the application and the form, in
 * that order. The error box hook and Click share one string in TParts: Click empties it, lets the
 * button act, and reads it before it looks at the picture.
 */
#include "tests/hostile/WindowSession.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/Unit1.h"
#include "framework/widgets/Application.h"
#include "imaging/GdiPlus.h"
#include "imaging/GdiplusSession.h"

struct TWindowSession::TParts {
  int Argc = 1;
  char Name[8] = "picnote";
  char* Argv[2] = {Name, nullptr};
  TGdiplusSession Session;  // first made, last ended: it outlives the window
  std::unique_ptr<TApplication> Application;
  std::unique_ptr<TForm1> Form;
  QString ShownError;
};

TWindowSession::TWindowSession(const std::filesystem::path& folder)
    : FParts(std::make_unique<TParts>()) {
  std::filesystem::current_path(folder);
  // Qt reads this variable while the application object is made, so it has to be set before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  FParts->Application = std::make_unique<TApplication>(FParts->Argc, FParts->Argv);
  FParts->Application->SetErrorBoxHook(
      [parts = FParts.get()](QMessageBox& box) { parts->ShownError = box.text(); });
  FParts->Form = std::make_unique<TForm1>();
}

TWindowSession::~TWindowSession() {
  // The form's widgets need a living application, so the form goes first.
  FParts->Form.reset();
  FParts->Application.reset();
}

std::string TWindowSession::Click(int button) {
  TForm1& form = *FParts->Form;
  QPushButton* buttons[] = {form.Button1, form.Button2, form.Button3};
  FParts->ShownError.clear();
  // button must be 1, 2 or 3, since it indexes the array directly.
  buttons[button - 1]->click();
  if (!FParts->ShownError.isEmpty()) return "error: " + FParts->ShownError.toStdString();

  std::string shown = "no picture";
  if (GpBitmap* picture = form.Picture()) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (GdipGetImageWidth(picture, &width) == GpStatus::Ok &&
        GdipGetImageHeight(picture, &height) == GpStatus::Ok) {
      shown = "picture " + std::to_string(width) + "x" + std::to_string(height);
    } else {
      shown = "picture with no image";
    }
  }
  return shown + ", note " + std::to_string(form.Memo1->Text().size());
}
