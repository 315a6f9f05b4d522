#include "tests/app/XDisplay.h"

#include <QByteArray>
#include <bit>

// Xlib last: its macros would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct TXDisplay::TConnection {
  struct Closer {
    void operator()(Display* display) const noexcept { XCloseDisplay(display); }
  };
  std::unique_ptr<Display, Closer> Handle;
};

namespace {

struct TImageDestroyer {
  void operator()(XImage* image) const noexcept { XDestroyImage(image); }
};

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
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  return sent != 0;
}
