#pragma once
// Qt ends a program whose window system cannot be reached with a fatal message: the
// process aborts (status 134) with advice to reinstall it. For as long as this object
// lives (the making of the application object), such an end instead prints one line that
// names the displays tried and says that a desktop session is needed, and the program
// exits with status 1. Qt's other messages of that time are held back and passed on as
// usual once the start has worked, so that a failed start prints that one line alone.

class TWindowSystemStart {
 public:
  TWindowSystemStart();
  ~TWindowSystemStart();
  TWindowSystemStart(const TWindowSystemStart&) = delete;
  TWindowSystemStart& operator=(const TWindowSystemStart&) = delete;
};

inline constexpr int kNoDisplayExitCode = 1;
