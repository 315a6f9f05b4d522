// Program entry: the picture operations start before anything else and shut down only
// after the main window, and with it the picture it holds, is gone.

#include <QIcon>
#include <QMetaObject>
#include <QPixmap>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/CommandLine.h"
#include "app/SessionBusWarmUp.h"
#include "app/StartupWork.h"
#include "app/Unit1.h"
#include "app/WindowSystemStart.h"
#include "framework/widgets/Application.h"
#include "imaging/GdiPlus.h"

namespace {

// Holds a start-up of the picture operations for the life of the program.
class TPictureOperations {
 public:
  TPictureOperations() {
    GdiplusStartupInput input;
    GdiplusStartupOutput output;
    FStarted = GdiplusStartup(&FToken, &input, &output) == GpStatus::Ok;
  }
  ~TPictureOperations() {
    if (FStarted) GdiplusShutdown(FToken);
  }
  TPictureOperations(const TPictureOperations&) = delete;
  TPictureOperations& operator=(const TPictureOperations&) = delete;

 private:
  uintptr_t FToken = 0;
  bool FStarted = false;
};

// Window managers show these in title bars, task bars and switchers; desktops that show
// larger ones take them from the installed icon theme by the desktop entry. Each size is
// sent to the window manager in full (256 x 256 alone is 256 KiB) before the window maps.
const int kIconSizes[] = {16, 32, 48, 64};

// Set by picnote-start when it cannot prepare the working folder: the reason, shown in the
// program's error box in place of the window (the launcher has no box of its own).
const char* const kStartErrorVariable = "PICNOTE_START_ERROR";
// The exit status after showing that reason.
const int kStartErrorExitCode = 1;

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: neither answer needs a display, nor the start-up work.
  const TCommandLine commandLine = ReadCommandLine(argc, argv, PICNOTE_VERSION);
  switch (commandLine.Action) {
    case TCommandLine::TAction::Run:
      break;
    case TCommandLine::TAction::Help:
    case TCommandLine::TAction::Version:
      std::fputs(commandLine.Output.c_str(), stdout);
      return 0;
    case TCommandLine::TAction::Refuse:
      std::fputs(commandLine.Output.c_str(), stderr);
      return kUsageExitCode;
  }

  const TPictureOperations pictureOperations;
  TStartupWork startupWork;

  // The window's designed sizes are logical pixels, stretched by the screen's scale; an
  // unrounded scale keeps them exact at 1.5 too.
  TApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  std::optional<TWindowSystemStart> windowSystemStart(std::in_place);
  TApplication application(argc, argv);
  windowSystemStart.reset();
  if (const QString startError = qEnvironmentVariable(kStartErrorVariable); !startError.isEmpty()) {
    application.ShowException(std::runtime_error(startError.toStdString()));
    return kStartErrorExitCode;
  }
  std::vector<QString> iconFiles;
  for (const int size : kIconSizes)
    iconFiles.push_back(QStringLiteral(":/icons/picnote-%1.png").arg(size));
  // The icons follow once the window is up and they are decoded, in the event loop: sent
  // before the window is framed, they are read and scaled by the window manager first
  // (measured: 1 to 2 ms of start-up), and waiting for them would keep the shown window
  // from painting. A window closed before they come leaves the call queued, never run.
  startupWork.DecodeIcons(std::move(iconFiles), [&application, &startupWork] {
    QMetaObject::invokeMethod(
        &application,
        [&startupWork] {
          QIcon icon;
          for (const QImage& image : startupWork.TakeIcons()) {
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
          }
          TApplication::setWindowIcon(icon);
        },
        Qt::QueuedConnection);
  });
  const TSessionBusWarmUp sessionBus;
  TApplication::setApplicationVersion(QStringLiteral(PICNOTE_VERSION));
  TApplication::setDesktopFileName(QStringLiteral("picnote"));

  int exitCode = 0;
  {
    // A top-level window has its own taskbar button, with its caption.
    TForm1 Form1;
    Form1.show();
    exitCode = TApplication::exec();
  }
  // A window closed before its icons came leaves the work running.
  startupWork.Finish();
  return exitCode;
}
