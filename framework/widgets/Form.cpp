#include "framework/widgets/Form.h"

#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <optional>

#include "framework/widgets/FrameExtents.h"

namespace {

// How long the first show may wait for a window manager to tell its frame: it answers in a
// few milliseconds, but a loaded machine can hold it up.
const int kFrameExtentsTimeoutMs = 500;

}  // namespace

QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize) {
  const int left = (screenSize.width() - windowSize.width()) / 2;
  const int top = (screenSize.height() - windowSize.height()) / 2;
  return {std::max(left, desktopTopLeft.x()), std::max(top, desktopTopLeft.y())};
}

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The show event comes before the window is mapped, while it can still be placed unseen.
  if (FShown || event->spontaneous()) return;
  FShown = true;
  Centre();
}

void TForm::Centre() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  const QRect client = geometry();
  const QRect frame = frameGeometry();
  // The frame as Qt knows it: none before a window manager has framed a window.
  const QMargins known(client.left() - frame.left(), client.top() - frame.top(),
                       frame.right() - client.right(), frame.bottom() - client.bottom());
  const QMargins margins = AskFrameExtents(winId(), kFrameExtentsTimeoutMs).value_or(known);
  const QPoint corner =
      CentredWindowPosition(screen->geometry().size(), screen->virtualGeometry().topLeft(),
                            client.size().grownBy(margins));
  // move() puts the client area at the given point plus the frame Qt knows, and the window
  // manager keeps the client where it is asked to be, building its frame around it.
  move(corner + QPoint(margins.left() - known.left(), margins.top() - known.top()));
}
