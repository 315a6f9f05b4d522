#include "framework/widgets/DevicePixelFrame.h"

#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The device pixels that are a widget's own for any rounding Qt makes of its edges: the
// left and top edges rounded, the right and bottom ones the lesser of the edge rounded and
// the rounded left plus the rounded width (what Qt clips a widget to).
QRect OwnDevicePixels(const QTransform& toDevice, QSize size) {
  const QPointF corner = toDevice.map(QPointF(0, 0));
  const int left = qRound(corner.x());
  const int top = qRound(corner.y());
  const double width = size.width() * toDevice.m11();
  const double height = size.height() * toDevice.m22();
  const int right = std::min(left + qRound(width), qRound(corner.x() + width));
  const int bottom = std::min(top + qRound(height), qRound(corner.y() + height));
  return {left, top, right - left, bottom - top};
}

}  // namespace

TDevicePixelFrame::TDevicePixelFrame(QFrame* owner, std::function<void(QPainter&)> drawFrame)
    : QWidget(owner), FOwner(owner), FDrawFrame(std::move(drawFrame)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(owner->rect());
  owner->installEventFilter(this);
  raise();
}

bool TDevicePixelFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FOwner) {
    if (event->type() == QEvent::Resize) setGeometry(FOwner->rect());
    // Children made later (a new viewport) would lie over the frame.
    if (event->type() == QEvent::ChildAdded) raise();
  }
  return QWidget::eventFilter(watched, event);
}

void TDevicePixelFrame::paintEvent(QPaintEvent*) {
  const int frameWidth = FOwner->frameWidth();
  const int w = width();
  const int h = height();
  if (frameWidth <= 0 || w <= 2 * frameWidth || h <= 2 * frameWidth) return;
  QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::transparent);
  {
    QPainter framePainter(&frame);
    FDrawFrame(framePainter);
  }

  QPainter painter(this);
  // Logical to device pixels: a scale and an offset for a widget.
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale) return;
  const QRect outer = OwnDevicePixels(toDevice, size());
  const int line = std::max(1, static_cast<int>(std::floor(toDevice.m11() + 1e-6)));
  const int thickness = frameWidth * line;
  if (outer.width() <= 2 * thickness || outer.height() <= 2 * thickness) return;
  painter.setWorldTransform(toDevice.inverted());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Corners whole, sides stretched along their length only.
  const int across = outer.width() - 2 * thickness;
  const int down = outer.height() - 2 * thickness;
  const auto piece = [&](int x, int y, int width, int height, QRect source) {
    painter.drawImage(QRect(outer.left() + x, outer.top() + y, width, height), frame, source);
  };
  piece(0, 0, thickness, thickness, QRect(0, 0, frameWidth, frameWidth));
  piece(thickness + across, 0, thickness, thickness,
        QRect(w - frameWidth, 0, frameWidth, frameWidth));
  piece(0, thickness + down, thickness, thickness,
        QRect(0, h - frameWidth, frameWidth, frameWidth));
  piece(thickness + across, thickness + down, thickness, thickness,
        QRect(w - frameWidth, h - frameWidth, frameWidth, frameWidth));
  piece(thickness, 0, across, thickness, QRect(frameWidth, 0, w - 2 * frameWidth, frameWidth));
  piece(thickness, thickness + down, across, thickness,
        QRect(frameWidth, h - frameWidth, w - 2 * frameWidth, frameWidth));
  piece(0, thickness, thickness, down, QRect(0, frameWidth, frameWidth, h - 2 * frameWidth));
  piece(thickness + across, thickness, thickness, down,
        QRect(w - frameWidth, frameWidth, frameWidth, h - 2 * frameWidth));
}
