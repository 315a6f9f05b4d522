/*
 * Holds one Xlib connection and turns Xlib calls into Qt values. The constructor stores the
 * Display pointer, null when connecting fails, and the methods fetch it from there. Window
 * manager, icon and frame queries share one path: PropertyBytes checks and copies a property,
 * PropertyLongs splits it into numbers, and the public methods check how many came.
 * AskFrameExtents sends a request and then polls FrameExtents for the answer. Window events
 * collect in the connection's own queue, so WatchTopLevels has to run before TakeTopLevelEvents
 * can report anything.
 */
#include "tests/app/XDisplay.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>
#include <bit>
#include <cstring>
#include <vector>

// Xlib last: its macros would break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Defined here rather than in the header, so that code including the header sees no Xlib names.
// The handle closes the connection when the object goes, and a null one is never passed to
// XCloseDisplay.
struct TXDisplay::TConnection {
  struct Closer {
    void operator()(Display* display) const noexcept { XCloseDisplay(display); }
  };
  std::unique_ptr<Display, Closer> Handle;
};

namespace {

// XDestroyImage is a macro and has no address to hand to unique_ptr, hence the small functor.
struct TImageDestroyer {
  void operator()(XImage* image) const noexcept { XDestroyImage(image); }
};

struct TXFree {
  void operator()(unsigned char* data) const noexcept { XFree(data); }
};

// Enough for every property read here; the largest, the window icons, is about 30 KiB.
const long kMaxPropertyLongs = 1 << 16;

// A whole property of the given type and format (8 or 32) on the window; nothing when it
// is missing or of another type. Format 32 data comes from Xlib as an array of long.
std::optional<QByteArray> PropertyBytes(Display* display, Window window, const char* name,
                                        Atom type, int format) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  // The length limit counts 32-bit units whatever the format, so 65536 of them allow 256 KiB. The
  // False after it leaves the property on the window.
  const int status =
      XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, kMaxPropertyLongs,
                         False, type, &actualType, &actualFormat, &count, &remaining, &raw);
  // Xlib's buffer gets its owner before the checks, so the early return below frees it too.
  std::unique_ptr<unsigned char, TXFree> data(raw);
  // A missing property still returns Success, with type None and format 0, so the status alone is
  // not enough. Bytes remaining mean the property is longer than the limit, and a part of it is
  // refused rather than returned as the whole.
  if (status != Success || actualType != type || actualFormat != format || remaining != 0) {
    return std::nullopt;
  }
  // The count is in items, and a format 32 item takes a whole long in memory: where long has 8
  // bytes, 4 items are 32 bytes, not 16.
  const unsigned long itemSize = format == 32 ? sizeof(long) : 1;
  return QByteArray(reinterpret_cast<const char*>(data.get()),
                    static_cast<qsizetype>(count * itemSize));
}

// A missing property and an empty one both come back as an empty vector, so callers test the
// number of values they need.
std::vector<unsigned long> PropertyLongs(Display* display, Window window, const char* name,
                                         Atom type) {
  const std::optional<QByteArray> bytes = PropertyBytes(display, window, name, type, 32);
  if (!bytes) return {};
  std::vector<unsigned long> values(static_cast<size_t>(bytes->size()) / sizeof(long));
  for (size_t i = 0; i < values.size(); ++i) {
    long value = 0;
    // Copied through memcpy because the byte array is a char buffer and reading it through a long
    // pointer would break the aliasing rules.
    std::memcpy(&value, bytes->constData() + i * sizeof(long), sizeof(long));
    values[i] = static_cast<unsigned long>(value);
  }
  return values;
}

// Scales one colour field to 0..255, rounding down. With mask 0xF800 the shift is 11 and the
// maximum 31, so pixel 0x8000 gives 16 * 255 / 31 = 131. A zero mask has to leave first: it would
// make the shift as wide as the type and the divisor zero.
int ChannelValue(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long maximum = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / maximum);
}

}  // namespace

TXDisplay::TXDisplay(const QString& displayName) : FConnection(std::make_unique<TConnection>()) {
  FConnection->Handle.reset(XOpenDisplay(displayName.toLocal8Bit().constData()));
}

// Defaulted here, where TConnection is complete; unique_ptr could not delete it from the header.
TXDisplay::~TXDisplay() = default;

bool TXDisplay::Connected() const { return FConnection->Handle != nullptr; }

QImage TXDisplay::Grab(unsigned long window) {
  Display* display = FConnection->Handle.get();
  if (!display) return {};
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  std::unique_ptr<XImage, TImageDestroyer> image(
      XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) return {};
  QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      // XGetPixel hides the image's byte order and pixel size, so only the three masks are needed
      // to split the value. qRgb then sets alpha to 255.
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      result.setPixel(
          x, y,
          qRgb(ChannelValue(pixel, image->red_mask), ChannelValue(pixel, image->green_mask),
               ChannelValue(pixel, image->blue_mask)));
    }
  }
  return result;
}

bool TXDisplay::SendCloseRequest(unsigned long window) {
  Display* display = FConnection->Handle.get();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The protocol's atom travels in the first data item of a WM_PROTOCOLS message, with the time
  // after it. Format 32 makes the data an array of long.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  // Xlib buffers requests; without the flush this one could wait until a later call on the
  // connection. The result tells only that the event was sent, not that the window closed.
  XFlush(display);
  return sent != 0;
}

QSize TXDisplay::ScreenSize() {
  Display* display = FConnection->Handle.get();
  if (!display) return {};
  const int screen = DefaultScreen(display);
  return {DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

bool TXDisplay::SetResources(const QByteArray& resources) {
  Display* display = FConnection->Handle.get();
  if (!display) return false;
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.constData()),
                  static_cast<int>(resources.size()));
  // Waits until the server has processed the change, so a program started after the return already
  // finds the new resources.
  XSync(display, False);
  return true;
}

std::optional<int> TXDisplay::KeyRepeatDelayMs() {
  Display* display = FConnection->Handle.get();
  if (!display) return std::nullopt;
  XKeyboardState state;
  XGetKeyboardControl(display, &state);
  unsigned int delay = 0;
  unsigned int interval = 0;
  // Global repeat switched off and a failed Xkb query both count as no delay. The interval is
  // fetched only because the call delivers the two together.
  if (state.global_auto_repeat != AutoRepeatModeOn ||
      !XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) {
    return std::nullopt;
  }
  return static_cast<int>(delay);
}

QString TXDisplay::WindowManagerName() {
  Display* display = FConnection->Handle.get();
  if (!display) return {};
  const std::vector<unsigned long> check =
      PropertyLongs(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() != 1) return {};
  // A window manager that follows the convention names the check window on it too.
  const std::vector<unsigned long> self =
      PropertyLongs(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (self.size() != 1 || self[0] != check[0]) return {};
  // The type must be UTF8_STRING: a name stored under another type is refused by PropertyBytes and
  // reads as empty here.
  const std::optional<QByteArray> name = PropertyBytes(
      display, check[0], "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 8);
  return name ? QString::fromUtf8(*name) : QString();
}

std::vector<QSize> TXDisplay::IconSizes(unsigned long window) {
  const std::vector<unsigned long> values =
      PropertyLongs(FConnection->Handle.get(), window, "_NET_WM_ICON", XA_CARDINAL);
  std::vector<QSize> sizes;
  // Each icon is its width and height, then as many pixels.
  for (size_t at = 0; at + 2 <= values.size();) {
    const unsigned long width = values[at];
    const unsigned long height = values[at + 1];
    // The 4096 limits come before the product, which then stays within 16777216 and cannot
    // overflow. The loop condition keeps the subtraction from wrapping. One bad entry discards the
    // sizes already collected.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        width * height > values.size() - at - 2) {
      return {};
    }
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    // A 16 x 16 icon takes 2 + 256 values, so the next one starts 258 further on.
    at += 2 + width * height;
  }
  return sizes;
}

std::optional<QMargins> TXDisplay::FrameExtents(unsigned long window) {
  Display* display = FConnection->Handle.get();
  if (!display) return std::nullopt;
  const std::vector<unsigned long> extents =
      PropertyLongs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() != 4) return std::nullopt;
  // The property's order is left, right, top, bottom.
  return QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                  static_cast<int>(extents[1]), static_cast<int>(extents[3]));
}

std::optional<QMargins> TXDisplay::AskFrameExtents(int timeoutMs) {
  Display* display = FConnection->Handle.get();
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  event.xclient.format = 32;
  std::optional<QMargins> extents;
  QDeadlineTimer deadline(timeoutMs);
  // Looks about every 10 ms and asks on every tenth look, so roughly every 100 ms. A timeout of 0
  // has expired at once and gives nothing without asking.
  for (int look = 0; !extents && !deadline.hasExpired(); ++look) {
    // Asked again now and then: a manager that has yet to listen on the root window
    // never sees a question sent before.
    if (look % 10 == 0) {
      // Sent to the root window with the substructure masks, which reach the client that manages
      // its children; the message's window field says which window is meant.
      XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
      XFlush(display);
    }
    QThread::msleep(10);
    extents = FrameExtents(window);
  }
  XDestroyWindow(display, window);
  XSync(display, False);
  return extents;
}

std::optional<QRect> TXDisplay::GeometryOnScreen(unsigned long window) {
  Display* display = FConnection->Handle.get();
  if (!display) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  // Viewable means that the window and all its ancestors are mapped, so a window inside an
  // unmapped frame gives nothing.
  if (attributes.map_state != IsViewable) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  // The attributes' own x and y are relative to the parent, which may be a frame, so the window's
  // origin is translated to the root instead.
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return QRect(x, y, attributes.width, attributes.height);
}

void TXDisplay::WatchTopLevels() {
  Display* display = FConnection->Handle.get();
  if (!display) return;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  // Once this returns the server has the selection, so windows created afterwards are reported.
  XSync(display, False);
}

std::vector<TXDisplay::TTopLevelEvent> TXDisplay::TakeTopLevelEvents() {
  Display* display = FConnection->Handle.get();
  std::vector<TTopLevelEvent> events;
  if (!display) return events;
  XSync(display, False);  // everything the server has sent by now
  const Window root = DefaultRootWindow(display);
  // XNextEvent blocks on an empty queue, so it is called only while XPending counts something.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case CreateNotify:
        if (event.xcreatewindow.parent != root) break;
        events.push_back({TTopLevelEvent::TKind::Created, event.xcreatewindow.window,
                          QRect(event.xcreatewindow.x, event.xcreatewindow.y,
                                event.xcreatewindow.width, event.xcreatewindow.height)});
        break;
      case ConfigureNotify:
        if (event.xconfigure.event != root) break;
        events.push_back({TTopLevelEvent::TKind::Configured, event.xconfigure.window,
                          QRect(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width,
                                event.xconfigure.height)});
        break;
      case MapNotify:
        if (event.xmap.event != root) break;
        events.push_back({TTopLevelEvent::TKind::Mapped, event.xmap.window, QRect()});
        break;
      case UnmapNotify:
        if (event.xunmap.event != root) break;
        events.push_back({TTopLevelEvent::TKind::Unmapped, event.xunmap.window, QRect()});
        break;
      default:
        break;
    }
  }
  return events;
}

unsigned long TXDisplay::TopLevelOf(unsigned long window) {
  Display* display = FConnection->Handle.get();
  if (!display) return 0;
  const Window root = DefaultRootWindow(display);
  Window current = window;
  for (;;) {
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    // The parent is None only for a root window, which is then returned itself.
    if (parent == root || parent == None) return current;
    current = parent;
  }
}
