#pragma once
// Pings a window the way window managers decide whether a program hangs (_NET_WM_PING),
// from a thread and an X connection of its own, every few milliseconds, and keeps the
// longest time the window took to answer. Kept apart because Xlib's macros clash with
// Qt's headers.

#include <QString>
#include <memory>

class TXPinger {
 public:
  // Pings the window on the display named like ":5" every intervalMs from now on.
  TXPinger(const QString& displayName, unsigned long window, int intervalMs);
  ~TXPinger();
  TXPinger(const TXPinger&) = delete;
  TXPinger& operator=(const TXPinger&) = delete;

  bool Connected() const;

  struct TAnswers {
    int Answered = 0;
    // The longest wait from a ping to its answer, a ping still unanswered counted to now.
    double WorstMs = 0;
  };
  // What came since the last call.
  TAnswers Take();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};
