#pragma once
// What start-up does on another thread while the GUI thread builds the application and the
// window: loading the system's font configuration, which Qt would otherwise do on the GUI
// thread at the window's first text, and decoding the window icons (the session bus has
// its own thread, SessionBusWarmUp.h). Measured under Xvfb + openbox, the font
// configuration took 7 to 9 ms of a start of about 35 ms.

#include <QImage>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TStartupWork {
 public:
  // Starts loading the font configuration; made before the application object.
  TStartupWork();
  TStartupWork(const TStartupWork&) = delete;
  TStartupWork& operator=(const TStartupWork&) = delete;

  // Has the icons decoded from the given PNG files (Qt resources may be named) once the
  // font configuration is loaded, then calls decoded, on the work's own thread, when they
  // can be taken without a wait. Only once the application object exists: Qt's image
  // reader looks up its plugins by the application's library paths, and while the
  // application object was being made that lookup crashed the program now and then.
  void DecodeIcons(std::vector<QString> iconFiles, std::function<void()> decoded = {});
  // Waits for the work to end and hands over the icons, in the order of their files; one
  // that could not be read is a null image. None when no icons were asked for.
  std::vector<QImage> TakeIcons();
  // The icons as TakeIcons gives them once they are decoded, else nothing; never waits.
  std::optional<std::vector<QImage>> TryTakeIcons();
  // Waits for the work to end, the icons left untaken. Called before the application
  // object goes: the decoding uses Qt's image reader, and Qt frees the font configuration
  // with the application.
  void Finish();

 private:
  std::mutex FLock;
  std::condition_variable_any FIconsAsked;
  std::optional<std::vector<QString>> FIconFiles;
  std::function<void()> FIconsDecodedCall;
  std::vector<QImage> FIcons;
  bool FIconsDecoded = false;
  std::jthread FThread;  // last, so that it is stopped and joined first
};
