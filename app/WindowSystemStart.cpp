/*
 * Takes over Qt's message handler for the lifetime of one object and queues what arrives. Hold
 * fills gHeld under gLock, and the destructor puts the old handler back and replays the queue in
 * order of arrival. A fatal platform plugin message takes another path: ReportNoDisplay works out
 * the platforms tried from the queue, prints one line and ends the process within the handler. The
 * state is global because Qt's handler is a plain function, so only one object may live at a time.
 */
#include "app/WindowSystemStart.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Owns copies of the strings, since the context's pointers need not outlast the handler's call.
struct THeldMessage {
  QtMsgType Type;
  QByteArray File;
  int Line;
  QByteArray Function;
  QByteArray Category;
  QString Text;
};

std::mutex gLock;
std::vector<THeldMessage> gHeld;
QtMessageHandler gPrevious = nullptr;

// The platform plugins Qt reports it could not start, in the order it tried them.
QStringList TriedPlatforms() {
  static const QRegularExpression failed(QStringLiteral("platform plugin \"([^\"]+)\""));
  QStringList tried;
  // Read without locking: Hold already has gLock, and taking it again would deadlock.
  for (const THeldMessage& message : gHeld) {
    const QRegularExpressionMatch match = failed.match(message.Text);
    if (match.hasMatch() && !tried.contains(match.captured(1))) tried += match.captured(1);
  }
  if (tried.isEmpty()) {
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Plugin arguments after a colon are dropped: "xcb:x" gives "xcb".
    tried += asked.isEmpty() ? QStringLiteral("xcb") : asked.section(u':', 0, 0);
  }
  return tried;
}

// What went wrong with one platform, as far as the environment tells.
QString FailureOf(const QString& platform) {
  if (platform == QStringLiteral("xcb")) {
    const QString display = qEnvironmentVariable("DISPLAY");
    return display.isEmpty()
               ? QStringLiteral("no X11 display is named (DISPLAY is not set)")
               : QStringLiteral("the X11 display \"%1\" cannot be reached").arg(display);
  }
  // Also matches longer names such as "wayland-egl".
  if (platform.startsWith(QStringLiteral("wayland"))) {
    // Without WAYLAND_DISPLAY a Wayland client looks for this one.
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    return QStringLiteral("the Wayland display \"%1\" cannot be reached")
        .arg(display.isEmpty() ? QStringLiteral("wayland-0") : display);
  }
  return QStringLiteral("the window system \"%1\" cannot be started").arg(platform);
}

[[noreturn]] void ReportNoDisplay() {
  QStringList failures;
  for (const QString& platform : TriedPlatforms()) failures += FailureOf(platform);
  const QString line = QStringLiteral(
                           "picnote: cannot open its window: %1; picnote needs a desktop "
                           "session (X11 or Wayland)\n")
                           .arg(failures.join(QStringLiteral(", and ")));
  std::fputs(line.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  // Nothing has been written and no window exists; Qt is half made and must not be torn
  // down.
  std::_Exit(kNoDisplayExitCode);
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const std::unique_lock guard(gLock);
  // Qt's fatal message at this time: no platform plugin could be started.
  if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) ReportNoDisplay();
  // Passed on at once: Qt ends the program after a fatal message, so the destructor would never
  // get to replay it.
  if (type == QtFatalMsg) {
    if (gPrevious) gPrevious(type, context, text);
    return;
  }
  gHeld.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                   QByteArray(context.category), text});
}

}  // namespace

TWindowSystemStart::TWindowSystemStart() { gPrevious = qInstallMessageHandler(Hold); }

TWindowSystemStart::~TWindowSystemStart() {
  // Comes before the queue is emptied, so that later messages are not queued with nobody left to
  // replay them.
  qInstallMessageHandler(gPrevious);
  std::vector<THeldMessage> held;
  {
    const std::lock_guard guard(gLock);
    held.swap(gHeld);
  }
  for (const THeldMessage& message : held) {
    // Null strings go back as null; constData() of a null QByteArray would give an empty string
    // instead.
    const QMessageLogContext context(
        message.File.isNull() ? nullptr : message.File.constData(), message.Line,
        message.Function.isNull() ? nullptr : message.Function.constData(),
        message.Category.isNull() ? nullptr : message.Category.constData());
    if (gPrevious) {
      gPrevious(message.Type, context, message.Text);
    } else {
      qt_message_output(message.Type, context, message.Text);
    }
  }
}
