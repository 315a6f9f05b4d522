#include "framework/widgets/Form.h"

#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "framework/widgets/FrameExtents.h"

QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize) {
  const int left = (screenSize.width() - windowSize.width()) / 2;
  const int top = (screenSize.height() - windowSize.height()) / 2;
  return {std::max(left, desktopTopLeft.x()), std::max(top, desktopTopLeft.y())};
}

TForm::TForm(QWidget* parent) : QWidget(parent) {}

TForm::~TForm() = default;

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The show event comes before the window is mapped, while it can still be placed unseen.
  if (FShown || event->spontaneous()) return;
  FShown = true;
  Centre(std::nullopt);
  // A window manager tells its frame only once it frames the window, after mapping; waiting
  // for it here would hold the window back (a loaded manager may take long). The window is
  // mapped centred by what is known now and moved once the manager has told its frame.
  FFrameWatcher = std::make_unique<TFrameExtentsWatcher>(winId(), [this] {
    // Once Qt too has taken in the frame, and outside the native event's dispatch.
    QTimer::singleShot(0, this, [this] {
      if (!FFrameWatcher) return;
      FFrameWatcher.reset();
      Centre(FrameExtents(winId()));
    });
  });
}

void TForm::Centre(std::optional<QMargins> frame) {
  const QScreen* screen = this->screen();
  if (!screen) return;
  const QRect client = geometry();
  const QRect outer = frameGeometry();
  // The frame as Qt knows it: none before a window manager has framed a window.
  const QMargins known(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  const QMargins margins = frame.value_or(known);
  const QPoint corner =
      CentredWindowPosition(screen->geometry().size(), screen->virtualGeometry().topLeft(),
                            client.size().grownBy(margins));
  // move() puts the client area at the given point plus the frame Qt knows, and the window
  // manager keeps the client where it is asked to be, building its frame around it.
  move(corner + QPoint(margins.left() - known.left(), margins.top() - known.top()));
}
