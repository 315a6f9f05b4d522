#pragma once
// The application object: Qt's application plus the title that heads the error boxes and
// the top-level error box that shows a failed command's message.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class QMessageBox;

// The title the framework gives a program that never sets one: the executable's file name
// after the last "/", cut at its first ".", every character after the first in lower case.
QString ApplicationTitleFromPath(const QString& executablePath);

// The message as the error box shows it: "." appended when the last character's code is
// above that of ".".
QString ErrorBoxText(const QString& message);

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Also makes a write past the file-size limit fail with EFBIG rather than end the
  // process, and a held key click a button once (TClickKeyRepeats).
  TApplication(int& argc, char** argv);

  const QString& Title() const { return FTitle; }

  // Shows the exception's message (UTF-8), as plain text, in a modal box with an OK button
  // and the stop icon, owned by the active window and headed by the title. Never throws.
  void ShowException(const std::exception& error) noexcept;

  // Runs a command; an exception it raises ends it and is shown by ShowException, so none
  // reaches the event loop. A failed allocation is shown as memory that ran out.
  void RunCommand(const std::function<void()>& command) noexcept;

  // When set, receives the finished box instead of it being run modally (for tests).
  using ErrorBoxHook = std::function<void(QMessageBox& box)>;
  void SetErrorBoxHook(ErrorBoxHook hook) { FErrorBoxHook = std::move(hook); }

 private:
  QString FTitle;
  ErrorBoxHook FErrorBoxHook;
};

// The running application object; valid only while a TApplication exists.
TApplication& Application();
