#pragma once
// A top-level window of the class library: centred on the screen by its outer size when it
// is first shown. Under a window manager the window appears centred by its client size and
// moves to be centred by its outer size as soon as the manager has told the frame it adds.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

class TFrameExtentsWatcher;

// Where a window of the given outer size goes to be centred on a screen of screenSize:
// half the difference in each direction (integer division), but never left of or above
// the desktop's top-left corner.
QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize);

class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Centres the window by its size grown by the frame, or by the frame Qt knows.
  void Centre(std::optional<QMargins> frame);

  bool FShown = false;
  // Until the window manager has told the frame of the window first shown.
  std::unique_ptr<TFrameExtentsWatcher> FFrameWatcher;
};
