/*
 * Makes the application and then the form in this process, and can divert error boxes into a
 * stored text.
 */
#include "tests/support/OffscreenWindow.h"

#include <QMessageBox>
#include <stdexcept>
#include <utility>

#include "app/Unit1.h"
#include "framework/widgets/Application.h"

TOffscreenWindow::TOffscreenWindow(const std::string& programName, TWindowPlatform platform)
    : FProgramName(programName.begin(), programName.end()) {
  if (FSession.Status() != GpStatus::Ok) {
    throw std::runtime_error("cannot start the picture operations");
  }
  // The terminator goes in before the pointer is taken, since growing the vector may move its
  // bytes.
  FProgramName.push_back('\0');
  FArgv[0] = FProgramName.data();
  if (platform == TWindowPlatform::tpOffscreen || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  FApplication = std::make_unique<TApplication>(FArgc, FArgv);
  FForm = std::make_unique<TForm1>();
}

TOffscreenWindow::~TOffscreenWindow() {
  // Ending both here, in the body, keeps FShownError alive for the hook until they are gone.
  FForm.reset();
  FApplication.reset();
}

void TOffscreenWindow::KeepErrorBoxes() {
  FApplication->SetErrorBoxHook([this](QMessageBox& box) { FShownError = box.text(); });
}

QString TOffscreenWindow::TakeShownError() { return std::exchange(FShownError, QString()); }
