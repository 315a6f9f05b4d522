#include "framework/widgets/FrameExtents.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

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
const auto kPollInterval = std::chrono::milliseconds(2);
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

std::optional<QMargins> AskFrameExtents(WId window, int timeoutMs) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || window == 0) return std::nullopt;
  const auto xWindow = static_cast<xcb_window_t>(window);
  const std::optional<xcb_window_t> root = RootOf(connection, xWindow);
  if (!root || !WindowManagerRunning(connection, *root)) return std::nullopt;
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  if (request == kNoAtom || extents == kNoAtom || !Supports(connection, *root, request)) {
    return std::nullopt;
  }

  SendRequest(connection, *root, xWindow, request);
  // The answer is a property on the window; polling it leaves every event to Qt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto reply = Property(connection, xWindow, extents, XCB_ATOM_CARDINAL, 4);
    if (reply && ValueCount(*reply) == 4) {
      const std::uint32_t* values = Values(*reply);  // left, right, top, bottom
      const auto width = [](std::uint32_t value) {
        return static_cast<int>(std::min(value, kMaxFrameWidth));
      };
      return QMargins(width(values[0]), width(values[2]), width(values[1]), width(values[3]));
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}
