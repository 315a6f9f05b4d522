#pragma once
// What start-up does on other threads while the GUI thread builds the application and the
// window: loading the system's font configuration, which Qt would otherwise do on the GUI
// thread at the window's first text, and decoding the window icons; and connecting to the
// session bus, which the first control's text otherwise waits for (it starts the
// accessibility bridge). Measured under Xvfb + openbox, the font configuration took 7 to
// 9 ms and the bus 2.5 ms of a start of about 35 ms.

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

// Connects to the session bus on another thread for as long as it lives. Qt keeps the
// connection for the process, and the accessibility bridge takes it from there (a failed
// one too: without a session bus, the attempt alone is the cost). Made once the
// application object exists, and gone before it is.
class TSessionBusWarmUp {
 public:
  TSessionBusWarmUp();
  TSessionBusWarmUp(const TSessionBusWarmUp&) = delete;
  TSessionBusWarmUp& operator=(const TSessionBusWarmUp&) = delete;

 private:
  std::jthread FThread;
};
