#pragma once
// The frame an EWMH window manager on X11 puts around a top-level window, in device
// pixels: the manager tells it by setting a property on the window (_NET_FRAME_EXTENTS)
// when it frames the window, and, asked before (_NET_REQUEST_FRAME_EXTENTS), as an
// estimate while the window is still unmapped. Asking makes some managers (openbox among
// them) work out the frame of a stand-in of the window first, so the ask is made as soon
// as the window exists and the answer read only when it is shown: waiting for it then
// held the mapping back by 4 ms. A watcher reports the property's later changes without
// anyone waiting for them. Qt itself learns the frame only some time after mapping, and
// under load sometimes not at all.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QSize>
#include <QWindow>
#include <chrono>
#include <functional>
#include <optional>

// Whether the application runs on X11, where the functions below have a manager to ask.
bool OnX11();

// A question to the window manager about the frame it will put around a window not yet
// mapped, asked when made (on X11; elsewhere it never has an answer). A manager answers
// by working out the frame of a stand-in of the window, and openbox also sends the window
// a made-up configure notice for that stand-in (the window's size when asked, placed in
// the stand-in's frame at the screen's corner); until the manager frames the window for
// real, such notices are kept from Qt, which would take them for the window's own.
class TFrameExtentsQuestion : public QAbstractNativeEventFilter {
 public:
  explicit TFrameExtentsQuestion(WId window);
  ~TFrameExtentsQuestion() override;
  TFrameExtentsQuestion(const TFrameExtentsQuestion&) = delete;
  TFrameExtentsQuestion& operator=(const TFrameExtentsQuestion&) = delete;

  // The frame as the manager answered, waiting for the answer up to patience when the
  // manager says it answers such questions (_NET_SUPPORTED); nothing at once when it does
  // not, or on another platform.
  std::optional<QMargins> Answer(std::chrono::milliseconds patience);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  WId FWindow;
  bool FAsked = false;
  unsigned FSupportedRequest = 0;  // the manager's list of what it supports, asked for
  bool FSupportedPending = false;
  bool FManagerAnswers = false;  // as the list says
  bool FFramed = false;          // reparented by the manager: notices are its own from then on
};

// The left, top, right and bottom widths of the window's frame as the manager last told
// them; nothing before it has, or when the platform is not X11.
std::optional<QMargins> FrameExtents(WId window);

// The size of the X screen in device pixels; nothing but on X11.
std::optional<QSize> X11ScreenSize();

// Calls back, on the GUI thread, each time the manager tells the window's frame anew.
class TFrameExtentsWatcher : public QAbstractNativeEventFilter {
 public:
  TFrameExtentsWatcher(WId window, std::function<void()> told);
  ~TFrameExtentsWatcher() override;
  TFrameExtentsWatcher(const TFrameExtentsWatcher&) = delete;
  TFrameExtentsWatcher& operator=(const TFrameExtentsWatcher&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  WId FWindow;
  unsigned FExtentsAtom = 0;
  std::function<void()> FTold;
};
