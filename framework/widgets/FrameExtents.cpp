/*
 * Reads a window's frame widths from an X11 property and watches that property for changes.
 * FrameExtents makes two blocking round trips, one for the atom and one for the value, while the
 * watcher sends its atom request on construction and collects the reply later. The watcher passes
 * on no widths, so its callback has to call FrameExtents for them. Away from the xcb platform
 * X11Connection returns null, and both do nothing.
 */
#include "framework/widgets/FrameExtents.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "system/FreeDeleter.h"

namespace {

// xcb hands out replies and errors as malloc memory, which delete must not release.
template <typename T>
using TReply = std::unique_ptr<T, TFreeDeleter>;

const xcb_atom_t kNoAtom = XCB_ATOM_NONE;
constexpr std::string_view kExtentsName = "_NET_FRAME_EXTENTS";
// X coordinates are 16-bit; a wider frame than that is no frame a screen can show.
const std::uint32_t kMaxFrameWidth = 0x7fff;

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  // xcb sets either the reply or the error, and each is the caller's to free, hence the two
  // owners.
  xcb_generic_error_t* rawError = nullptr;
  const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      &rawError));
  const TReply<xcb_generic_error_t> error(rawError);
  return reply ? reply->atom : kNoAtom;
}

// A property's 32-bit values, as many as it holds up to maxValues; errors (such as a
// window that has gone) read as an empty property rather than reaching Qt's event queue.
TReply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type,
                                          std::uint32_t maxValues) {
  xcb_generic_error_t* rawError = nullptr;
  TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, maxValues),
      &rawError));
  const TReply<xcb_generic_error_t> error(rawError);
  // A property of another type still yields a reply, carrying its actual type and no value, and an
  // absent one yields format 0, so a non-null reply is not enough.
  if (!reply || reply->format != 32 || reply->type != type) return nullptr;
  return reply;
}

std::size_t ValueCount(const xcb_get_property_reply_t& reply) {
  // The length comes in bytes: 16 bytes make 4 values.
  return static_cast<std::size_t>(
             xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(&reply))) /
         sizeof(std::uint32_t);
}

const std::uint32_t* Values(const xcb_get_property_reply_t& reply) {
  return static_cast<const std::uint32_t*>(
      xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)));
}

}  // namespace

std::optional<QMargins> FrameExtents(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || window == 0) return std::nullopt;
  const xcb_atom_t extents = Atom(connection, kExtentsName);
  if (extents == kNoAtom) return std::nullopt;
  const auto reply =
      Property(connection, static_cast<xcb_window_t>(window), extents, XCB_ATOM_CARDINAL, 4);
  if (!reply || ValueCount(*reply) != 4) return std::nullopt;
  const std::uint32_t* values = Values(*reply);  // left, right, top, bottom
  // Clamped while still unsigned, since 0xffffffff cast to int first would come out as -1.
  const auto width = [](std::uint32_t value) {
    return static_cast<int>(std::min(value, kMaxFrameWidth));
  };
  // QMargins takes left, top, right, bottom, so the middle two swap: values 1, 2, 24, 4 give left
  // 1, top 24, right 2, bottom 4.
  return QMargins(width(values[0]), width(values[2]), width(values[1]), width(values[3]));
}

TFrameExtentsWatcher::TFrameExtentsWatcher(WId window, std::function<void()> told)
    : FWindow(window), FTold(std::move(told)) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  const std::string_view name = kExtentsName;
  FAtomRequest =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()).sequence;
  // Set while the reply is outstanding; ExtentsAtom clears it before collecting, so the destructor
  // discards only a reply not yet taken.
  FAtomAsked = true;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameExtentsWatcher::~TFrameExtentsWatcher() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  if (!FAtomAsked) return;
  if (xcb_connection_t* connection = X11Connection()) xcb_discard_reply(connection, FAtomRequest);
}

unsigned TFrameExtentsWatcher::ExtentsAtom() {
  if (!FAtomAsked) return FExtentsAtom;
  FAtomAsked = false;
  xcb_connection_t* connection = X11Connection();
  if (!connection) return FExtentsAtom;
  xcb_generic_error_t* rawError = nullptr;
  const TReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom_cookie_t{FAtomRequest}, &rawError));
  const TReply<xcb_generic_error_t> error(rawError);
  if (reply) FExtentsAtom = reply->atom;
  return FExtentsAtom;
}

bool TFrameExtentsWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events another client sent with SendEvent; masking it leaves the event type.
  if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
  const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
  if (change->window != static_cast<xcb_window_t>(FWindow)) return false;
  const xcb_atom_t extents = ExtentsAtom();
  // Deletion of the property is passed over, as it leaves no widths to read.
  if (extents != kNoAtom && change->atom == extents && change->state == XCB_PROPERTY_NEW_VALUE) {
    FTold();
  }
  return false;  // Qt learns of the frame from the same event
}
