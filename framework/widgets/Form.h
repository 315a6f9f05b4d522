#pragma once
// A top-level window of the class library: centred on the screen when it is first shown,
// by its outer size. A window manager adds its frame only after the window is shown, so
// the centring is done once more when the frame's size becomes known.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// Where a window of the given outer size goes to be centred on a screen of screenSize:
// half the difference in each direction (integer division), but never left of or above
// the desktop's top-left corner.
QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize);

class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Centre();

  bool FShown = false;
  bool FFrameChecked = false;
  QSize FCentredSize;
};
