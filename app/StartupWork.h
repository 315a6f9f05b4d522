#pragma once
// What start-up does on another thread while the GUI thread builds the application and the
// window: loading the system's font configuration, which Qt would otherwise do on the GUI
// thread at the window's first text; connecting to the session bus, which the first
// control's text otherwise waits for (it starts the accessibility bridge); and decoding
// the window icons. Measured under Xvfb + openbox, the font configuration took 7 to 9 ms
// and the bus 2.5 ms of a start of about 40 ms.

#include <QImage>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TStartupWork {
 public:
  // Starts the work; the icons are read from the given PNG files (Qt resources may be
  // named).
  explicit TStartupWork(std::vector<QString> iconFiles);
  ~TStartupWork();
  TStartupWork(const TStartupWork&) = delete;
  TStartupWork& operator=(const TStartupWork&) = delete;

  // Lets the work that needs the application object go on; called once it exists.
  void ApplicationReady();

  // Waits for the work to end and hands over the icons, in the order of their files; one
  // that could not be read is a null image. Without ApplicationReady the bus is left alone.
  std::vector<QImage> TakeIcons();

 private:
  enum class TApplicationState { Pending, Ready, Gone };

  void Run();
  // Ready or Gone, once either is known.
  TApplicationState AwaitApplication();
  void SetApplicationState(TApplicationState state);

  std::vector<QString> FIconFiles;
  std::vector<QImage> FIcons;
  std::mutex FMutex;
  std::condition_variable FApplicationChanged;
  TApplicationState FApplicationState = TApplicationState::Pending;
  std::jthread FThread;
};
