#include "app/StartupWork.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QImageReader>
#include <new>
#include <utility>

namespace {

// The font work runs alongside the display server and the GUI thread and must not hold
// either back: at equal priority, a server woken on the work's CPU waited for it
// (measured: start-up 1.34 to 1.39 times a bare window's, 1.25 to 1.32 at this priority).
const int kFontWorkNiceness = 10;

// Keeps a thread off the CPU the calling thread runs on, when the process may use others.
// Left to itself, the scheduler first queued the work behind the GUI thread on that CPU:
// measured, the work began 1.5 to 2.5 ms late and the GUI thread's start took 4 ms longer.
void MoveOffCallingCpu(std::jthread& thread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int current = sched_getcpu();
  if (current < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (current >= CPU_SETSIZE || !CPU_ISSET(current, &allowed) || CPU_COUNT(&allowed) < 2) return;
  CPU_CLR(current, &allowed);
  pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

}  // namespace

TStartupWork::TStartupWork() {
  FThread = std::jthread([this](std::stop_token stop) {
    // A failure leaves the thread at the usual priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kFontWorkNiceness);
    // Fontconfig keeps the configuration it loads for the whole process; Qt's later
    // FcInit() finds it there.
    FcInit();
    std::vector<QString> files;
    {
      std::unique_lock guard(FLock);
      if (!FIconsAsked.wait(guard, stop, [this] { return FIconFiles.has_value(); })) return;
      files = *FIconFiles;
    }
    try {
      std::vector<QImage> icons(files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        // Named as PNG and not guessed: guessing loads every image format plugin (and
        // libjpeg), and each load holds the dynamic loader's lock that the GUI thread
        // needs for the display plugin meanwhile (measured: 5 ms of its start-up).
        QImageReader reader(files[i], QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        icons[i] = reader.read();
      }
      FIcons = std::move(icons);
    } catch (const std::bad_alloc&) {
      // A window without its icon still works.
    }
    const std::lock_guard guard(FLock);
    FIconsDecoded = true;
  });
  MoveOffCallingCpu(FThread);
}

void TStartupWork::DecodeIcons(std::vector<QString> iconFiles) {
  {
    const std::lock_guard guard(FLock);
    FIconFiles = std::move(iconFiles);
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

// At the usual priority: Qt's bus thread, started from here, keeps it for the process.
TSessionBusWarmUp::TSessionBusWarmUp() : FThread([] { QDBusConnection::sessionBus(); }) {
  MoveOffCallingCpu(FThread);
}
