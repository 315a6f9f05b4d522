/*
 * Runs the main window offscreen in a folder and turns each button click into one line of text. An
 * error box raised by the click is the whole answer; otherwise the line joins the picture's size
 * to the length of the note.
 */
#include "tests/hostile/WindowSession.h"

#include <QPushButton>

#include "app/Unit1.h"
#include "imaging/GdiPlus.h"

TWindowSession::TWindowSession(const std::filesystem::path& folder) {
  std::filesystem::current_path(folder);
  FWindow = std::make_unique<TOffscreenWindow>();
  FWindow->KeepErrorBoxes();
}

TWindowSession::~TWindowSession() = default;

std::string TWindowSession::Click(int button) {
  TForm1& form = FWindow->Form();
  QPushButton* buttons[] = {form.Button1, form.Button2, form.Button3};
  // Empties any error kept from earlier, so that the one read after the click is this click's own.
  FWindow->TakeShownError();
  // button counts from 1 and must be 1 to 3, as nothing checks the index.
  buttons[button - 1]->click();
  const QString shownError = FWindow->TakeShownError();
  if (!shownError.isEmpty()) return "error: " + shownError.toStdString();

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
