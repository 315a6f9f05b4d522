#pragma once
// A client connection to an X server for the end-to-end test: screenshots of a window and
// the close request a window manager would send. Kept apart because Xlib's macros clash
// with Qt's headers.

#include <QImage>
#include <QString>
#include <memory>

class TXDisplay {
 public:
  // Connects to the display named like ":5"; Connected() tells whether that worked.
  explicit TXDisplay(const QString& displayName);
  ~TXDisplay();
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;

  bool Connected() const;
  // The window's contents as opaque RGB; a null image when it cannot be read.
  QImage Grab(unsigned long window);
  // Asks the window to close, as a window manager does when its close button is pressed.
  bool SendCloseRequest(unsigned long window);

 private:
  struct TConnection;
  std::unique_ptr<TConnection> FConnection;
};
