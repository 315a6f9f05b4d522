#include "framework/widgets/Application.h"

#include <QFileInfo>
#include <QMessageBox>
#include <csignal>
#include <stdexcept>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "framework/widgets/AccessibleControls.h"
#include "framework/widgets/ClickKeyRepeats.h"
#include "framework/widgets/DrawingThreadPool.h"
#include "system/OutOfMemory.h"

QString ApplicationTitleFromPath(const QString& executablePath) {
  QString title = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
  const qsizetype dot = title.indexOf(u'.');
  if (dot >= 0) title.truncate(dot);
  // "/opt/NOTES.v2.bin" has been cut to "NOTES" by now and becomes "Notes".
  if (title.size() > 1) title = title.left(1) + title.mid(1).toLower();
  return title;
}

QString ErrorBoxText(const QString& message) {
  // "Failed" gains a full stop and "Why?" becomes "Why?.", but "Done!" stays, since "!" has a
  // lower code than ".".
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Past the file-size limit (ulimit -f) the kernel would end the program with SIGXFSZ,
  // window and all; ignored, the write fails with EFBIG and the save shows its error box.
  signal(SIGXFSZ, SIG_IGN);
  FTitle = ApplicationTitleFromPath(applicationFilePath());
  InstallAccessibleControls();
  KeepDrawingThread();
  // Owned by the application as its child.
  installEventFilter(new TClickKeyRepeats(this));
}

void TApplication::ShowException(const std::exception& error) noexcept {
  try {
    QMessageBox box(QMessageBox::Critical, FTitle, QString(), QMessageBox::Ok, activeWindow());
    // Set before the text: a message names files and folders, whose names Qt's guess at
    // rich text would take for markup (a folder named <img src=z> had the box read z).
    box.setTextFormat(Qt::PlainText);
    box.setText(ErrorBoxText(QString::fromUtf8(error.what())));
    if (FErrorBoxHook) {
      FErrorBoxHook(box);
    } else {
      box.exec();
    }
  } catch (...) {
    // Nothing is left to report a failure of the box itself with.
  }
}

void TApplication::RunCommand(const std::function<void()>& command) noexcept {
  try {
    const bool ranOut = OnOutOfMemory(true, [&] {
      command();
      return false;
    });
    // The library's own text would name a C++ type; the user is told what ran out.
    if (ranOut) ShowException(EOutOfMemory(kOutOfMemoryMessage));
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("unknown error"));
  }
}

// The cast is unchecked, so the instance has to be a TApplication.
TApplication& Application() { return *static_cast<TApplication*>(QCoreApplication::instance()); }
