#pragma once
// A virtual X server of a test's own, and the real program started on it: what the tests
// that drive the built executable under X share.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Ends a child process: asked to terminate first, killed when it does not within a few
// seconds.
void StopProcess(QProcess& process);

class TXServer {
 public:
  TXServer() = default;
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  // Starts Xvfb with one 1024x768 screen on a display number it picks itself. Empty on
  // success, else what went wrong.
  QString Start();
  // Like ":5"; empty before Start() has succeeded.
  QString DisplayName() const { return FDisplayName; }
  // The test's own environment with DISPLAY naming this server.
  QProcessEnvironment Environment() const;

 private:
  QProcess FProcess;
  QString FDisplayName;
};

// Runs xdotool against the server; its output, trimmed, or empty when it failed.
QString RunXdotool(const TXServer& server, const QStringList& arguments);

// The path of the program built alongside the tests.
QString BuiltProgram();

// Starts the executable (the built program when empty) on the server in the working
// directory, on Qt's X platform whatever the test's own environment says, with the extra
// variables set. Empty on success, else what went wrong.
QString StartProgram(QProcess& program, const TXServer& server, const QString& workingDirectory,
                     const QString& executable = {},
                     const QProcessEnvironment& extra = QProcessEnvironment());

// The id of the visible window titled exactly title (plain text, no pattern characters),
// as xdotool prints it; empty when none appears within the time.
QString WaitForWindowTitled(const TXServer& server, const QString& title, int timeoutMs);
