#pragma once
// A widget's frame on a screen of any scale, drawn as it is at one device pixel per pixel.
//
// Qt places a widget at its logical position times the scale and gives it, and each of
// its children, whole device pixels rounded apart: at 1.5 the note box at x = 229 starts
// half-way through device pixel 343. The style's one-pixel lines, drawn around the
// unrounded edges, then fall outside the box (clipped away) or under its viewport (painted
// over): the note box kept only a faint top line. The frame here lies over the widget and
// its children, and makes each line of the frame as drawn at one device pixel per pixel a
// whole number of device pixels (the scale rounded down) on the widget's outermost ones.

#include <QWidget>
#include <functional>

class QFrame;

class TDevicePixelFrame : public QWidget {
  Q_OBJECT

 public:
  // Covers owner, which it follows in size, and shows the frame that drawFrame paints at
  // one device pixel per pixel, owner's frameWidth() pixels wide. Owner keeps it.
  TDevicePixelFrame(QFrame* owner, std::function<void(QPainter&)> drawFrame);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFrame* FOwner;
  std::function<void(QPainter&)> FDrawFrame;
};
