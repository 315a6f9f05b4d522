/*
 * Asks an X11 window manager for a window's frame and reads it back, over the connection Qt
 * already holds. A question sends its two requests at construction without waiting; Answer later
 * collects the list of supported atoms, then polls the frame property through FrameExtents until
 * it appears or the patience runs out. The question and the watcher also sit in Qt's native event
 * stream, one withholding made-up configure notices, the other calling back on property changes.
 * All paths share one cached set of atoms, and off X11 they end early with nothing.
 */
#include "framework/widgets/FrameExtents.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "system/FreeDeleter.h"

namespace {

// xcb hands replies and errors over as malloc'd blocks that the caller must release with free, not
// delete.
template <typename T>
using TReply = std::unique_ptr<T, TFreeDeleter>;

const xcb_atom_t kNoAtom = XCB_ATOM_NONE;
constexpr std::string_view kExtentsName = "_NET_FRAME_EXTENTS";
constexpr std::string_view kRequestName = "_NET_REQUEST_FRAME_EXTENTS";
constexpr std::string_view kSupportedName = "_NET_SUPPORTED";
// More than any manager lists (openbox: about 60).
const std::uint32_t kMaxSupported = 1024;
// How long the wait for an answer sleeps between looks.
constexpr std::chrono::microseconds kAnswerPollInterval{100};
// X coordinates are 16-bit; a wider frame than that is no frame a screen can show.
const std::uint32_t kMaxFrameWidth = 0x7fff;

// Null on any platform but xcb, which the callers take as "no answer". The connection stays Qt's
// own and must not be closed here.
xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

struct TAtoms {
  xcb_atom_t Extents = kNoAtom;
  xcb_atom_t Request = kNoAtom;
  xcb_atom_t Supported = kNoAtom;
};

// The atoms, asked for together (one round trip) the first time and kept: an atom stays
// the same for the life of the server.
const TAtoms& Atoms(xcb_connection_t* connection) {
  // The cache has no lock and is marked as asked before it is filled, so calls belong on one
  // thread.
  static xcb_connection_t* asked = nullptr;
  static TAtoms atoms;
  if (asked == connection) return atoms;
  asked = connection;
  const auto intern = [connection](std::string_view name) {
    // The 0 makes the server create a name it does not know yet, so kNoAtom comes back only when
    // the request itself failed.
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
  };
  const auto reply = [connection](xcb_intern_atom_cookie_t cookie) {
    xcb_generic_error_t* rawError = nullptr;
    const TReply<xcb_intern_atom_reply_t> answer(
        xcb_intern_atom_reply(connection, cookie, &rawError));
    const TReply<xcb_generic_error_t> error(rawError);
    return answer ? answer->atom : kNoAtom;
  };
  // All three requests go out before the first reply is read; reading each reply right after its
  // request would cost three round trips.
  const xcb_intern_atom_cookie_t extents = intern(kExtentsName);
  const xcb_intern_atom_cookie_t request = intern(kRequestName);
  const xcb_intern_atom_cookie_t supported = intern(kSupportedName);
  atoms = {reply(extents), reply(request), reply(supported)};
  return atoms;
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
  // A property that is not set comes back as a reply with type none and format 0, and one of
  // another type with its real type and no values; both end here as null.
  if (!reply || reply->format != 32 || reply->type != type) return nullptr;
  return reply;
}

// xcb counts the value in bytes: four extents are 16 bytes, so 16 / 4 = 4. Holds only for format
// 32, which callers check first.
std::size_t ValueCount(const xcb_get_property_reply_t& reply) {
  return static_cast<std::size_t>(
             xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(&reply))) /
         sizeof(std::uint32_t);
}

// Points into the reply's own block, so it is good only while the reply lives.
const std::uint32_t* Values(const xcb_get_property_reply_t& reply) {
  return static_cast<const std::uint32_t*>(
      xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)));
}

}  // namespace

bool OnX11() { return X11Connection() != nullptr; }

std::optional<QMargins> FrameExtents(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || window == 0) return std::nullopt;
  const xcb_atom_t extents = Atoms(connection).Extents;
  if (extents == kNoAtom) return std::nullopt;
  const auto reply =
      Property(connection, static_cast<xcb_window_t>(window), extents, XCB_ATOM_CARDINAL, 4);
  if (!reply || ValueCount(*reply) != 4) return std::nullopt;
  const std::uint32_t* values = Values(*reply);  // left, right, top, bottom
  // Clamped while still unsigned: 0xffffffff becomes 32767, where a plain cast would give -1.
  const auto width = [](std::uint32_t value) {
    return static_cast<int>(std::min(value, kMaxFrameWidth));
  };
  // The property's order differs from QMargins' left, top, right, bottom: values 1, 1, 24, 5
  // become QMargins(1, 24, 1, 5).
  return QMargins(width(values[0]), width(values[2]), width(values[1]), width(values[3]));
}

std::optional<QSize> X11ScreenSize() {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return std::nullopt;
  // From the connection's set-up data: no round trip.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return QSize(screen->width_in_pixels, screen->height_in_pixels);
}

// Each early return leaves FAsked false, which turns Answer and the destructor into no-ops.
TFrameExtentsQuestion::TFrameExtentsQuestion(WId window) : FWindow(window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || window == 0) return;
  const TAtoms& atoms = Atoms(connection);
  if (atoms.Request == kNoAtom) return;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Read when the answer is wanted, by then long arrived.
  FSupportedRequest =
      xcb_get_property(connection, 0, root, atoms.Supported, XCB_ATOM_ATOM, 0, kMaxSupported)
          .sequence;
  // From here a reply is owed: it must be either read in Answer or discarded in the destructor, or
  // xcb would keep it for the connection's life.
  FSupportedPending = true;
  // Sent to the root window, where the manager listens for its clients' requests.
  xcb_client_message_event_t question{};
  question.response_type = XCB_CLIENT_MESSAGE;
  question.format = 32;
  question.window = static_cast<xcb_window_t>(window);
  question.type = atoms.Request;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&question));
  // xcb only buffers requests; without the flush the manager might not see the question until
  // something else is sent.
  xcb_flush(connection);
  FAsked = true;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameExtentsQuestion::~TFrameExtentsQuestion() {
  if (!FAsked) return;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  if (!FSupportedPending) return;
  if (xcb_connection_t* connection = X11Connection()) {
    xcb_discard_reply(connection, FSupportedRequest);
  }
}

// Can be called again: the supported list is read once and its verdict kept in FManagerAnswers,
// which stays false if that read fails.
std::optional<QMargins> TFrameExtentsQuestion::Answer(std::chrono::milliseconds patience) {
  xcb_connection_t* connection = X11Connection();
  if (!FAsked || !connection) return std::nullopt;
  if (FSupportedPending) {
    FSupportedPending = false;
    xcb_generic_error_t* rawError = nullptr;
    const TReply<xcb_get_property_reply_t> supported(xcb_get_property_reply(
        connection, xcb_get_property_cookie_t{FSupportedRequest}, &rawError));
    const TReply<xcb_generic_error_t> error(rawError);
    const xcb_atom_t request = Atoms(connection).Request;
    if (supported && supported->format == 32 && supported->type == XCB_ATOM_ATOM) {
      const std::uint32_t* atoms = Values(*supported);
      FManagerAnswers = std::find(atoms, atoms + ValueCount(*supported), request) !=
                        atoms + ValueCount(*supported);
    }
  }
  // Without a manager, or with one that does not answer, the answer is what has come.
  if (!FManagerAnswers) patience = std::chrono::milliseconds::zero();
  // Counted from after the list has been read, so that wait does not use up the patience.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Looked at before the deadline is checked, so even zero patience gets one look. Each look
    // asks the server directly and runs no events.
    if (std::optional<QMargins> told = FrameExtents(FWindow)) return told;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kAnswerPollInterval);
  }
}

// Returning true keeps an event from Qt; that happens only to a sent configure notice for this
// window before it is reparented.
bool TFrameExtentsQuestion::nativeEventFilter(const QByteArray& eventType, void* message,
                                              qintptr*) {
  if (FFramed || eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by a client: a configure notice is 0x16 from the server and
  // 0x96 when sent, and the mask makes both 0x16.
  const std::uint8_t kind = event->response_type & 0x7F;
  if (kind == XCB_REPARENT_NOTIFY) {
    const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
    // Qt still gets the reparent event itself. Later sent notices must pass, as a manager reports
    // a framed window's real position with them.
    if (reparent->window == static_cast<xcb_window_t>(FWindow)) FFramed = true;
    return false;
  }
  // Sent by a client (the manager), not by the server: the stand-in's.
  const bool sent = (event->response_type & 0x80) != 0;
  if (kind != XCB_CONFIGURE_NOTIFY || !sent) return false;
  const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
  return configure->window == static_cast<xcb_window_t>(FWindow);
}

// Selects no events itself and relies on Qt having asked for property changes on its windows. Off
// X11 it is never installed and never calls back.
TFrameExtentsWatcher::TFrameExtentsWatcher(WId window, std::function<void()> told)
    : FWindow(window), FTold(std::move(told)) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  FExtentsAtom = Atoms(connection).Extents;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameExtentsWatcher::~TFrameExtentsWatcher() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TFrameExtentsWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
  const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
  if (change->window != static_cast<xcb_window_t>(FWindow)) return false;
  // A deleted property also raises this event, but leaves no frame to read, so only a new value
  // counts.
  if (FExtentsAtom != kNoAtom && change->atom == FExtentsAtom &&
      change->state == XCB_PROPERTY_NEW_VALUE) {
    // Runs inside the event's dispatch, and the callback must not destroy this watcher directly,
    // since FTold would go while it is still running; TForm defers that with a zero timer.
    FTold();
  }
  return false;  // Qt learns of the frame from the same event
}
