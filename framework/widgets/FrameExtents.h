#pragma once
// The frame an EWMH window manager on X11 puts around a top-level window: the manager tells
// it by setting a property on the window (_NET_FRAME_EXTENTS) when it frames the window,
// which a watcher here reports without anyone waiting for it. Qt itself learns the frame
// only some time after mapping, and under load sometimes not at all. (Asking for the frame
// before mapping, _NET_REQUEST_FRAME_EXTENTS, makes some managers, openbox among them,
// manage a stand-in of the window first, which held the window's mapping back by 4 ms.)

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QWindow>
#include <functional>
#include <optional>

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
  // The property's atom, asked for without waiting (a round trip before the window maps
  // would hold the mapping back) and taken from the reply at the first property change.
  unsigned ExtentsAtom();

  WId FWindow;
  unsigned FExtentsAtom = 0;
  bool FAtomAsked = false;
  unsigned FAtomRequest = 0;
  std::function<void()> FTold;
};
