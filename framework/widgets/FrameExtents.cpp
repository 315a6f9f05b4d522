#include "framework/widgets/FrameExtents.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct TFreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeDeleter>;

// A manager that lists more atoms than this as supported is not expected; the list is only
// searched for one of them.
const std::uint32_t kMaxSupportedAtoms = 4096;
const xcb_atom_t kNoAtom = XCB_ATOM_NONE;
// X coordinates are 16-bit; a wider frame than that is no frame a screen can show.
const std::uint32_t kMaxFrameWidth = 0x7fff;

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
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
  if (!reply || reply->format != 32 || reply->type != type) return nullptr;
  return reply;
}

std::size_t ValueCount(const xcb_get_property_reply_t& reply) {
  return static_cast<std::size_t>(
             xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(&reply))) /
         sizeof(std::uint32_t);
}

const std::uint32_t* Values(const xcb_get_property_reply_t& reply) {
  return static_cast<const std::uint32_t*>(
      xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)));
}

std::optional<xcb_window_t> RootOf(xcb_connection_t* connection, xcb_window_t window) {
  xcb_generic_error_t* rawError = nullptr;
  const TReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &rawError));
  const TReply<xcb_generic_error_t> error(rawError);
  if (!tree) return std::nullopt;
  return tree->root;
}

// A window manager is running when the root names a check window that names itself
// (a stale property left by a manager that has ended names a window that is gone).
bool WindowManagerRunning(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  if (check == kNoAtom) return false;
  const auto onRoot = Property(connection, root, check, XCB_ATOM_WINDOW, 1);
  if (!onRoot || ValueCount(*onRoot) < 1) return false;
  const xcb_window_t checkWindow = Values(*onRoot)[0];
  const auto onCheck = Property(connection, checkWindow, check, XCB_ATOM_WINDOW, 1);
  return onCheck && ValueCount(*onCheck) >= 1 && Values(*onCheck)[0] == checkWindow;
}

bool Supports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
  const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
  if (supported == kNoAtom) return false;
  const auto list = Property(connection, root, supported, XCB_ATOM_ATOM, kMaxSupportedAtoms);
  if (!list) return false;
  const std::uint32_t* atoms = Values(*list);
  return std::find(atoms, atoms + ValueCount(*list), feature) != atoms + ValueCount(*list);
}

void SendRequest(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                 xcb_atom_t request) {
  // The wire form of an event is always 32 bytes, however short the event's own fields.
  std::array<char, 32> wire{};
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = request;
  static_assert(sizeof(message) <= sizeof(wire));
  std::memcpy(wire.data(), &message, sizeof(message));
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 wire.data());
  xcb_flush(connection);
}

}  // namespace

bool RequestFrameExtents(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || window == 0) return false;
  const auto xWindow = static_cast<xcb_window_t>(window);
  const std::optional<xcb_window_t> root = RootOf(connection, xWindow);
  if (!root || !WindowManagerRunning(connection, *root)) return false;
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  if (request == kNoAtom || !Supports(connection, *root, request)) return false;
  SendRequest(connection, *root, xWindow, request);
  return true;
}

std::optional<QMargins> FrameExtents(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || window == 0) return std::nullopt;
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  if (extents == kNoAtom) return std::nullopt;
  const auto reply =
      Property(connection, static_cast<xcb_window_t>(window), extents, XCB_ATOM_CARDINAL, 4);
  if (!reply || ValueCount(*reply) != 4) return std::nullopt;
  const std::uint32_t* values = Values(*reply);  // left, right, top, bottom
  const auto width = [](std::uint32_t value) {
    return static_cast<int>(std::min(value, kMaxFrameWidth));
  };
  return QMargins(width(values[0]), width(values[2]), width(values[1]), width(values[3]));
}

TFrameExtentsWatcher::TFrameExtentsWatcher(WId window, std::function<void()> told)
    : FWindow(window), FTold(std::move(told)) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  FExtentsAtom = Atom(connection, "_NET_FRAME_EXTENTS");
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameExtentsWatcher::~TFrameExtentsWatcher() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TFrameExtentsWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (FExtentsAtom == kNoAtom || eventType != QByteArrayLiteral("xcb_generic_event_t")) {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
  const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
  if (change->window == static_cast<xcb_window_t>(FWindow) && change->atom == FExtentsAtom &&
      change->state == XCB_PROPERTY_NEW_VALUE) {
    FTold();
  }
  return false;  // Qt learns of the frame from the same event
}
