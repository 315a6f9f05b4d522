#pragma once
// A client connection to an X server for the tests of the real program: screenshots of a
// window, the close request a window manager would send, and what a window manager tells
// about itself and the frames it adds. Kept apart because Xlib's macros clash with Qt's
// headers.

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class TXDisplay {
 public:
  // Connects to the display named like ":5"; Connected() tells whether that worked.
  explicit TXDisplay(const QString& displayName);
  ~TXDisplay();
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;

  bool Connected() const;
  // The window's contents as opaque RGB; a null image when it cannot be read.
  QImage Grab(unsigned long window);
  // Asks the window to close, as a window manager does when its close button is pressed.
  bool SendCloseRequest(unsigned long window);

  // The size of the default screen's root window.
  QSize ScreenSize();
  // Replaces the resources that programs read from the server (RESOURCE_MANAGER on the
  // root window), as xrdb does; for instance "Xft.dpi:\t144\n". They last as long as the
  // server does not reset.
  bool SetResources(const QByteArray& resources);
  // How long a key is held before the server starts repeating it; nothing when keys do
  // not repeat.
  std::optional<int> KeyRepeatDelayMs();
  // The name a running window manager announces (_NET_SUPPORTING_WM_CHECK and _NET_WM_NAME
  // on its check window); empty while none has taken over the screen.
  QString WindowManagerName();
  // Asks the window manager, for a window of the test's own never mapped, which frame it
  // would put around it (_NET_REQUEST_FRAME_EXTENTS), and waits for the answer, asking
  // anew now and then: a manager that answers has come through its start and takes its
  // clients' requests. Nothing when no answer came within the time.
  std::optional<QMargins> AskFrameExtents(int timeoutMs);
  // The frame the window manager has put around the window (_NET_FRAME_EXTENTS), as
  // left, top, right and bottom widths; nothing before it has framed the window.
  std::optional<QMargins> FrameExtents(unsigned long window);
  // The sizes of the icons the window gives the window manager (_NET_WM_ICON), in order;
  // empty while it gives none.
  std::vector<QSize> IconSizes(unsigned long window);
  // The window's client area in root window coordinates, however deep it is reparented;
  // nothing while the window is not viewable.
  std::optional<QRect> GeometryOnScreen(unsigned long window);

  // What happens to the root window's children (top-level windows, and the frames a
  // window manager puts around them) from the first call on, as the X server reports it.
  struct TTopLevelEvent {
    enum class TKind { Created, Configured, Mapped, Unmapped };
    TKind Kind;
    unsigned long Window;
    QRect Geometry;  // for Created and Configured: outer corner and size
  };
  void WatchTopLevels();
  // The events reported since the last call, oldest first.
  std::vector<TTopLevelEvent> TakeTopLevelEvents();
  // The root window's child that holds the window (the window itself when it is one);
  // 0 when the window is gone.
  unsigned long TopLevelOf(unsigned long window);

 private:
  struct TConnection;
  std::unique_ptr<TConnection> FConnection;
};
