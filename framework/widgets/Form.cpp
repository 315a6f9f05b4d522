#include "framework/widgets/Form.h"

#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "framework/widgets/AccessibleControls.h"
#include "framework/widgets/FrameExtents.h"

namespace {

// How long the shown window waits for a window manager that answers questions about its
// frame but has not answered yet. The manager maps the window only once it has answered
// (it takes its clients' requests in turn), so waiting here costs the mapping next to
// nothing; the bound only keeps a manager that never answers from holding it back.
constexpr std::chrono::milliseconds kFrameAnswerPatience{50};

// Qt places a top-level window's logical position p at the device pixel
// origin + (p - origin) * scale of its screen, whose origin is the same number in both.
QPointF ToDevice(QPointF logical, QPointF origin, double scale) {
  return origin + (logical - origin) * scale;
}

QPoint ToLogical(QPointF device, QPointF origin, double scale) {
  return (origin + (device - origin) / scale).toPoint();  // rounded to the nearest
}

// The screen's size in device pixels. Its logical size is that divided by the scale and
// rounded, so at 1.5 it tells the device size only to within a pixel; the X screen's own
// size is exact when the screen is all of it (one monitor).
QSize DeviceScreenSize(const QScreen& screen, double scale) {
  const QSize logical = screen.geometry().size();
  const QSize device(qRound(logical.width() * scale), qRound(logical.height() * scale));
  if (const std::optional<QSize> x11 = X11ScreenSize()) {
    if (screen.geometry().topLeft().isNull() && std::abs(x11->width() - device.width()) <= scale &&
        std::abs(x11->height() - device.height()) <= scale) {
      return *x11;
    }
  }
  return device;
}

}  // namespace

QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize) {
  const int left = (screenSize.width() - windowSize.width()) / 2;
  const int top = (screenSize.height() - windowSize.height()) / 2;
  return {std::max(left, desktopTopLeft.x()), std::max(top, desktopTopLeft.y())};
}

TForm::TForm(QWidget* parent, Qt::WindowFlags flags, QSize clientSize) : QWidget(parent, flags) {
  if (clientSize.isValid()) resize(clientSize);
  if (!isWindow() || !OnX11()) return;
  // Made now rather than at show(), so that the manager answers while the controls and
  // their fonts are made.
  create();
  FFrameQuestion = std::make_unique<TFrameExtentsQuestion>(winId());
}

TForm::~TForm() = default;

void TForm::SetBusy(bool busy) {
  if (busy == FBusy) return;
  FBusy = busy;
  NotifyFormBusyChanged(*this);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The show event comes before the window is mapped, while it can still be placed unseen.
  if (FShown || event->spontaneous()) return;
  FShown = true;
  Centre(FFrameQuestion ? FFrameQuestion->Answer(kFrameAnswerPatience) : std::nullopt);
  // A manager tells its frame (anew) once it frames the window, after mapping; waiting for
  // that here would hold the window back. Once told, the window moves if it is not where
  // that frame centres it: the fallback for a manager that did not answer beforehand.
  FFrameWatcher = std::make_unique<TFrameExtentsWatcher>(winId(), [this] {
    // Once Qt too has taken in the frame, and outside the native event's dispatch.
    QTimer::singleShot(0, this, [this] {
      if (!FFrameWatcher) return;
      FFrameWatcher.reset();
      FFrameQuestion.reset();  // framed for real by now
      Centre(FrameExtents(winId()));
    });
  });
}

void TForm::Centre(std::optional<QMargins> deviceFrame) {
  const QScreen* screen = this->screen();
  if (!screen) return;
  const double scale = devicePixelRatioF();
  const QRect client = geometry();
  const QRect outer = frameGeometry();
  // The frame as Qt knows it, in logical pixels: none before a manager has framed the
  // window.
  const QMargins known(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  const QMargins frame =
      deviceFrame.value_or(QMargins(qRound(known.left() * scale), qRound(known.top() * scale),
                                    qRound(known.right() * scale), qRound(known.bottom() * scale)));
  // Centred in device pixels, as the screen and the frame are counted.
  const QSize deviceClient(qRound(client.width() * scale), qRound(client.height() * scale));
  const QPointF origin = screen->geometry().topLeft();
  const QPoint deviceDesktop =
      ToDevice(screen->virtualGeometry().topLeft(), origin, scale).toPoint();
  const QPoint deviceCorner = CentredWindowPosition(DeviceScreenSize(*screen, scale), deviceDesktop,
                                                    deviceClient.grownBy(frame));
  const QPoint clientPosition =
      ToLogical(deviceCorner + QPoint(frame.left(), frame.top()), origin, scale);
  // Already there: a move would only round anew.
  if (clientPosition == client.topLeft()) return;
  // move() places the outer corner, the client area being the frame Qt knows inside it; the
  // window manager keeps the client where it is asked to be, building its frame around it.
  move(clientPosition - QPoint(known.left(), known.top()));
}
