#pragma once
// A top-level window of the class library: centred on the screen by its outer size when it
// is first shown. Under a window manager the frame it will add is asked of the manager
// before the window appears, so the window is placed once, already centred.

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

 private:
  void Centre();

  bool FShown = false;
};
