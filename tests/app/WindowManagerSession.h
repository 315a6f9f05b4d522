#pragma once
// A virtual X server of a test's own with openbox managing it, started from an empty home
// so that the user's own openbox settings stay out and the system's defaults apply: what
// the tests of the real program under a window manager share.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "tests/app/XDisplay.h"
#include "tests/app/XServer.h"

class TWindowManagerSession {
 public:
  TWindowManagerSession() = default;
  ~TWindowManagerSession() { Stop(); }
  TWindowManagerSession(const TWindowManagerSession&) = delete;
  TWindowManagerSession& operator=(const TWindowManagerSession&) = delete;

  // Starts the server, connects to it and starts openbox on it. Empty once openbox has
  // started (it may not yet manage the screen), else what went wrong.
  QString Start();
  // Ends openbox and closes the connection; the server ends with the object.
  void Stop();

  TXServer& Server() { return FServer; }
  // Valid once Start() has connected.
  TXDisplay& Display() { return *FDisplay; }
  QProcess& WindowManager() { return FWindowManager; }

 private:
  TXServer FServer;
  QTemporaryDir FHome;
  QProcess FWindowManager;
  std::unique_ptr<TXDisplay> FDisplay;
};
