#include "app/StartupWork.h"

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include "app/PngIconDecoding.h"
#include "app/ThreadPlacement.h"
#include "system/OutOfMemory.h"

namespace {

// The font work runs alongside the display server and the GUI thread and must not hold
// either back: at equal priority, a server woken on the work's CPU waited for it
// (measured: start-up 1.34 to 1.39 times a bare window's, 1.25 to 1.32 at this priority).
const int kFontWorkNiceness = 10;

}  // namespace

TStartupWork::TStartupWork() {
  FThread = std::jthread([this](std::stop_token stop) {
    // A failure leaves the thread at the usual priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kFontWorkNiceness);
    // Fontconfig keeps the configuration it loads for the whole process; Qt's later
    // FcInit() finds it there.
    FcInit();
    std::vector<QString> files;
    std::function<void()> decoded;
    {
      std::unique_lock guard(FLock);
      if (!FIconsAsked.wait(guard, stop, [this] { return FIconFiles.has_value(); })) return;
      files = *FIconFiles;
      decoded = std::move(FIconsDecodedCall);
    }
    // A window without its icon still works.
    FIcons = OnOutOfMemory(std::vector<QImage>{}, [&] { return DecodePngIcons(files); });
    {
      const std::lock_guard guard(FLock);
      FIconsDecoded = true;
    }
    if (decoded) decoded();
  });
  MoveOffCallingCpu(FThread);
}

void TStartupWork::DecodeIcons(std::vector<QString> iconFiles, std::function<void()> decoded) {
  {
    const std::lock_guard guard(FLock);
    FIconFiles = std::move(iconFiles);
    FIconsDecodedCall = std::move(decoded);
  }
  FIconsAsked.notify_all();
}

void TStartupWork::Finish() {
  if (FThread.joinable()) {
    FThread.request_stop();  // ends the wait when no icons were asked for
    FThread.join();
  }
}

std::vector<QImage> TStartupWork::TakeIcons() {
  Finish();
  return std::move(FIcons);
}

std::optional<std::vector<QImage>> TStartupWork::TryTakeIcons() {
  {
    const std::lock_guard guard(FLock);
    if (!FIconsDecoded) return std::nullopt;
  }
  return TakeIcons();  // the thread is at its end
}
