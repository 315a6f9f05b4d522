#pragma once
// The frame an EWMH window manager on X11 will put around a top-level window, asked of the
// manager before the window is mapped (_NET_REQUEST_FRAME_EXTENTS), so a window can be
// placed by its outer size before it first appears. Qt itself learns the frame only some
// time after mapping, and under load sometimes not at all.

#include <QMargins>
#include <QWindow>
#include <optional>

// The left, top, right and bottom widths of the frame; nothing when the platform is not
// X11, no window manager that answers such requests runs, or it gives no answer within
// timeoutMs.
std::optional<QMargins> AskFrameExtents(WId window, int timeoutMs);
