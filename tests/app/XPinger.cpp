/*
 * Measures how promptly a window answers pings. A thread with its own X connection sends a
 * numbered ping at each interval, notes when it was sent, and matches the answers by number. Take,
 * called from another thread, collects the count and the longest wait and starts a new period. The
 * two threads share the table of unanswered pings and the running totals, both guarded by Lock;
 * the connection is used by the ping thread alone once that runs.
 */
#include "tests/app/XPinger.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

// Xlib last: its macros would break Qt's headers.
#include <X11/Xlib.h>

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsBetween(TClock::time_point from, TClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

struct TXPinger::TState {
  struct Closer {
    void operator()(Display* display) const noexcept { XCloseDisplay(display); }
  };
  std::unique_ptr<Display, Closer> Connection;
  Window Target = 0;
  std::chrono::milliseconds Interval{20};
  std::mutex Lock;
  std::map<long, TClock::time_point> Unanswered;  // by serial
  TAnswers Since;
  std::jthread Thread;  // last, so that it stops first

  void Run(std::stop_token stop) {
    Display* display = Connection.get();
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer goes to the root window, to the window manager and to whoever listens for
    // the root window's own changes (Qt's choice of masks).
    XSelectInput(display, root, StructureNotifyMask);
    XSync(display, False);
    long serial = 1;
    TClock::time_point next = TClock::now();
    while (!stop.stop_requested()) {
      if (TClock::now() >= next) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Target;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = serial;
        event.xclient.data.l[2] = static_cast<long>(Target);
        {
          // The time is noted before the send, so sending counts towards the wait. The lock covers
          // only the table, and Take is never held up by X traffic.
          const std::lock_guard guard(Lock);
          Unanswered[serial++] = TClock::now();
        }
        XSendEvent(display, Target, False, NoEventMask, &event);
        XFlush(display);
        // Advancing from the planned time, not from now, keeps the average rate: after a 60 ms
        // delay at a 20 ms interval the missed pings follow on the next passes.
        next += Interval;
      }
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      // Waits at most 2 ms, so a due ping or a stop request is noticed soon even when the window
      // stays silent.
      poll(&descriptor, 1, 2);
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != protocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != ping ||
            static_cast<Window>(event.xclient.data.l[2]) != Target) {
          continue;
        }
        const TClock::time_point now = TClock::now();
        const std::lock_guard guard(Lock);
        const auto sent = Unanswered.find(event.xclient.data.l[1]);
        // A second answer to the same ping finds its entry gone and is not counted.
        if (sent == Unanswered.end()) continue;
        Since.WorstMs = std::max(Since.WorstMs, MillisecondsBetween(sent->second, now));
        ++Since.Answered;
        Unanswered.erase(sent);
      }
    }
  }
};

TXPinger::TXPinger(const QString& displayName, unsigned long window, int intervalMs)
    : FState(std::make_unique<TState>()) {
  FState->Connection.reset(XOpenDisplay(displayName.toLocal8Bit().constData()));
  FState->Target = window;
  FState->Interval = std::chrono::milliseconds(intervalMs);
  // The thread starts last, when the fields it reads are set, and only with a connection. The raw
  // pointer stays valid because the state owns the thread and joins it before its other members
  // go.
  if (FState->Connection) {
    FState->Thread =
        std::jthread([state = FState.get()](std::stop_token stop) { state->Run(stop); });
  }
}

TXPinger::~TXPinger() = default;

bool TXPinger::Connected() const { return FState->Connection != nullptr; }

TXPinger::TAnswers TXPinger::Take() {
  const TClock::time_point now = TClock::now();
  const std::lock_guard guard(FState->Lock);
  TAnswers answers = FState->Since;
  // Waiting pings raise the result but stay in the table. One 300 ms old now reports 300, and if
  // answered at 500 ms it reports 500 in a later call. A ping sent after now was read gives a
  // negative wait, which max drops.
  for (const auto& [serial, sent] : FState->Unanswered) {
    answers.WorstMs = std::max(answers.WorstMs, MillisecondsBetween(sent, now));
  }
  FState->Since = {};
  return answers;
}
