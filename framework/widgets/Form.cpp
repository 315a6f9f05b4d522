#include "framework/widgets/Form.h"

#include <QScreen>
#include <QShowEvent>
#include <algorithm>

QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize) {
  const int left = (screenSize.width() - windowSize.width()) / 2;
  const int top = (screenSize.height() - windowSize.height()) / 2;
  return {std::max(left, desktopTopLeft.x()), std::max(top, desktopTopLeft.y())};
}

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown || event->spontaneous()) return;
  FShown = true;
  Centre();
}

bool TForm::event(QEvent* event) {
  // By the first paint a window manager has framed the window; when the frame changed
  // its outer size, the window is centred again, once.
  if (FShown && !FFrameChecked && event->type() == QEvent::Paint) {
    FFrameChecked = true;
    if (frameGeometry().size() != FCentredSize) Centre();
  }
  return QWidget::event(event);
}

void TForm::Centre() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  FCentredSize = frameGeometry().size();
  // move() places the outer frame, so the position is that of the frame's corner.
  move(CentredWindowPosition(screen->geometry().size(), screen->virtualGeometry().topLeft(),
                             FCentredSize));
}
