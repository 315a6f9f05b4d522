#pragma once
// What start-up does on another thread while the application object connects to the
// display (which is mostly waiting): loading the system's font configuration, which
// Qt would otherwise do on the GUI thread at the window's first text, and decoding the
// window icons. Measured under Xvfb, the font configuration alone took 7 to 11 ms of a
// 50 ms start.

#include <QImage>
#include <QString>
#include <thread>
#include <vector>

class TStartupWork {
 public:
  // Starts the work; the icons are read from the given PNG files (Qt resources may be
  // named).
  explicit TStartupWork(std::vector<QString> iconFiles);
  TStartupWork(const TStartupWork&) = delete;
  TStartupWork& operator=(const TStartupWork&) = delete;

  // Waits for the work to end and hands over the icons, in the order of their files; one
  // that could not be read is a null image.
  std::vector<QImage> TakeIcons();

 private:
  std::vector<QString> FIconFiles;
  std::vector<QImage> FIcons;
  std::jthread FThread;
};
