/*
 * Brings up the X server, a connection to it and then openbox, each step needing the one before.
 * The first failure returns its message and leaves what has already started to Stop() and the
 * destructors.
 */
#include "tests/app/WindowManagerSession.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

QString TWindowManagerSession::Start() {
  if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
    return QStringLiteral("openbox is not installed (scripts/install-deps.sh installs it)");
  }
  const QString error = FServer.Start();
  if (!error.isEmpty()) return error;
  FDisplay = std::make_unique<TXDisplay>(FServer.DisplayName());
  if (!FDisplay->Connected()) return QStringLiteral("no connection to the virtual X server");
  if (!FHome.isValid()) return QStringLiteral("no empty home for openbox");

  QProcessEnvironment environment = FServer.Environment();
  // Home and the XDG folders all point into the temporary folder, since an inherited
  // XDG_CONFIG_HOME would otherwise still lead to the user's settings.
  environment.insert(QStringLiteral("HOME"), FHome.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), FHome.filePath(QStringLiteral("cache")));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
  FWindowManager.setProcessEnvironment(environment);
  FWindowManager.setProcessChannelMode(QProcess::ForwardedChannels);
  FWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!FWindowManager.waitForStarted(10000)) return QStringLiteral("openbox did not start");
  return {};
}

// The destructor calls this too, so it can run twice; resetting an empty pointer does nothing.
void TWindowManagerSession::Stop() {
  StopProcess(FWindowManager);
  FDisplay.reset();
}
