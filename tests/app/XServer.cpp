#include "tests/app/XServer.h"

#include <QDeadlineTimer>
#include <QThread>

void StopProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

TXServer::~TXServer() { StopProcess(FProcess); }

QString TXServer::Start() {
  // -displayfd makes the server pick a free display number and write it to its output,
  // so tests running side by side never collide.
  FProcess.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
  if (!FProcess.waitForStarted(10000)) return QStringLiteral("Xvfb did not start");
  QByteArray number;
  QDeadlineTimer deadline(15000);
  while (!number.contains('\n') && !deadline.hasExpired() &&
         FProcess.state() == QProcess::Running) {
    FProcess.waitForReadyRead(500);
    number += FProcess.readAllStandardOutput();
  }
  if (!number.contains('\n')) return QStringLiteral("Xvfb named no display");
  FDisplayName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  return {};
}

QProcessEnvironment TXServer::Environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), FDisplayName);
  return environment;
}

QString RunXdotool(const TXServer& server, const QStringList& arguments) {
  QProcess xdotool;
  xdotool.setProcessEnvironment(server.Environment());
  xdotool.start(QStringLiteral("xdotool"), arguments);
  if (!xdotool.waitForFinished(10000)) {
    StopProcess(xdotool);
    return {};
  }
  return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

QString BuiltProgram() { return QStringLiteral(PICNOTE_EXECUTABLE); }

QString StartProgram(QProcess& program, const TXServer& server, const QString& workingDirectory,
                     const QString& executable, const QProcessEnvironment& extra) {
  QProcessEnvironment environment = server.Environment();
  environment.insert(extra);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Without a session bus the system's D-Bus library would fork a helper to start one,
  // and under AddressSanitizer the forked child can stop for good on the allocator's lock
  // that another thread held at the fork (seen: 4 starts in 20 without a window). A bus
  // address that leads nowhere fails at once instead, as a machine without one does.
  if (!environment.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))) {
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/picnote-tests-bus"));
  }
  // Under the leak checker, what the system's D-Bus library keeps for the process's life
  // is not the program's leak.
  const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
  environment.insert(QStringLiteral("LSAN_OPTIONS"),
                     (leakOptions.isEmpty() ? QString() : leakOptions + u':') +
                         QStringLiteral("suppressions=" PICNOTE_LEAK_SUPPRESSIONS));
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(workingDirectory);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString path = executable.isEmpty() ? BuiltProgram() : executable;
  program.start(path, {});
  if (!program.waitForStarted(10000)) return path + QStringLiteral(" did not start");
  return {};
}

QString WaitForWindowTitled(const TXServer& server, const QString& title, int timeoutMs) {
  const QString pattern = u'^' + title + u'$';
  QDeadlineTimer deadline(timeoutMs);
  while (true) {
    const QString window =
        RunXdotool(server, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), pattern})
            .section(u'\n', 0, 0);
    if (!window.isEmpty() || deadline.hasExpired()) return window;
    QThread::msleep(100);
  }
}
