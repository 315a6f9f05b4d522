#include "app/StartupWork.h"

#include <fontconfig/fontconfig.h>

#include <new>
#include <utility>

TStartupWork::TStartupWork(std::vector<QString> iconFiles)
    : FIconFiles(std::move(iconFiles)), FIcons(FIconFiles.size()) {
  FThread = std::jthread([this] {
    // Fontconfig keeps the configuration it loads for the whole process; Qt's later
    // FcInit() finds it there.
    FcInit();
    try {
      for (size_t i = 0; i < FIconFiles.size(); ++i) FIcons[i] = QImage(FIconFiles[i]);
    } catch (const std::bad_alloc&) {
      // A window without its icon still works.
    }
  });
}

std::vector<QImage> TStartupWork::TakeIcons() {
  if (FThread.joinable()) FThread.join();
  return std::move(FIcons);
}
