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
  const QScreen* screen = this->screen();
  if (!screen) return;
  // move() places the outer frame, so the position is that of the frame's corner.
  move(CentredWindowPosition(screen->geometry().size(), screen->virtualGeometry().topLeft(),
                             frameGeometry().size()));
}
