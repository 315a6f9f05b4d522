#include "app/StartupWork.h"

#include <fontconfig/fontconfig.h>

#include <QImageReader>
#include <new>
#include <utility>

TStartupWork::TStartupWork(std::vector<QString> iconFiles)
    : FIconFiles(std::move(iconFiles)), FIcons(FIconFiles.size()) {
  FThread = std::jthread([this] {
    // Fontconfig keeps the configuration it loads for the whole process; Qt's later
    // FcInit() finds it there.
    FcInit();
    try {
      for (size_t i = 0; i < FIconFiles.size(); ++i) {
        // Named as PNG and not guessed: guessing loads every image format plugin (and
        // libjpeg), and each load holds the dynamic loader's lock that the GUI thread
        // needs for the display plugin meanwhile (measured: 5 ms of its start-up).
        QImageReader reader(FIconFiles[i], QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        FIcons[i] = reader.read();
      }
    } catch (const std::bad_alloc&) {
      // A window without its icon still works.
    }
  });
}

std::vector<QImage> TStartupWork::TakeIcons() {
  if (FThread.joinable()) FThread.join();
  return std::move(FIcons);
}
