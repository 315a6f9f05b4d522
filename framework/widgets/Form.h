#pragma once
// A top-level window of the class library: centred on the screen by its outer size when it
// is first shown. On X11 the window manager is asked for the frame it will add as soon as
// the window exists, and its answer taken when the window is shown, so that the window
// maps centred and stays there. With a manager that does not answer, the window appears
// centred by what is known then and moves to be centred by its outer size as soon as the
// manager has told the frame.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

class TFrameExtentsQuestion;
class TFrameExtentsWatcher;

// Where a window of the given outer size goes to be centred on a screen of screenSize:
// half the difference in each direction (integer division), but never left of or above
// the desktop's top-left corner.
QPoint CentredWindowPosition(QSize screenSize, QPoint desktopTopLeft, QSize windowSize);

class TForm : public QWidget {
  Q_OBJECT

 public:
  // The flags and the client area's size are given here rather than set later: setting
  // the flags on a window that exists makes Qt make it anew, and the frame asked for would
  // be that of the old one; and the manager answers for the window as it is when asked
  // (openbox even gives the window back the size it read then).
  explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {}, QSize clientSize = {});
  ~TForm() override;

  // Whether a command is at work in the window; screen readers hear the window as busy.
  bool Busy() const { return FBusy; }
  void SetBusy(bool busy);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Centres the window by its size grown by the frame (in device pixels), or by the frame
  // Qt knows.
  void Centre(std::optional<QMargins> deviceFrame);

  bool FShown = false;
  bool FBusy = false;
  // Asked of the window manager when the window is made (on X11).
  std::unique_ptr<TFrameExtentsQuestion> FFrameQuestion;
  // Until the window manager has told the frame of the window first shown.
  std::unique_ptr<TFrameExtentsWatcher> FFrameWatcher;
};
