#pragma once
// The frame an EWMH window manager on X11 puts around a top-level window. A window can ask
// for it before it is mapped (_NET_REQUEST_FRAME_EXTENTS); the manager answers, as it does
// when it frames the window, by setting a property on the window, which a watcher here
// reports without anyone waiting for it. Qt itself learns the frame only some time after
// mapping, and under load sometimes not at all.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QWindow>
#include <functional>
#include <optional>

// Asks the window manager for the frame it will put around the window, without waiting
// for the answer. False when the platform is not X11 or no window manager that answers
// such requests runs.
bool RequestFrameExtents(WId window);

// The left, top, right and bottom widths of the window's frame as the manager last told
// them; nothing before it has, or when the platform is not X11.
std::optional<QMargins> FrameExtents(WId window);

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
