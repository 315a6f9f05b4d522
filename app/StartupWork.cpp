#include "app/StartupWork.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <QDBusConnection>
#include <QImageReader>
#include <new>
#include <utility>

namespace {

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

TStartupWork::TStartupWork(std::vector<QString> iconFiles)
    : FIconFiles(std::move(iconFiles)), FIcons(FIconFiles.size()) {
  FThread = std::jthread([this] { Run(); });
  MoveOffCallingCpu(FThread);
}

TStartupWork::~TStartupWork() {
  SetApplicationState(TApplicationState::Gone);
  if (FThread.joinable()) FThread.join();
}

void TStartupWork::ApplicationReady() { SetApplicationState(TApplicationState::Ready); }

void TStartupWork::SetApplicationState(TApplicationState state) {
  {
    const std::lock_guard lock(FMutex);
    if (FApplicationState != TApplicationState::Pending) return;
    FApplicationState = state;
  }
  FApplicationChanged.notify_all();
}

TStartupWork::TApplicationState TStartupWork::AwaitApplication() {
  std::unique_lock lock(FMutex);
  FApplicationChanged.wait(lock,
                           [this] { return FApplicationState != TApplicationState::Pending; });
  return FApplicationState;
}

void TStartupWork::Run() {
  // Fontconfig keeps the configuration it loads for the whole process; Qt's later
  // FcInit() finds it there.
  FcInit();
  try {
    // A bus connection needs the application object. Qt keeps the connection for the
    // process, and the accessibility bridge takes it from there (a failed one too: without
    // a session bus, the attempt alone is the cost).
    if (AwaitApplication() == TApplicationState::Ready) QDBusConnection::sessionBus();
    for (size_t i = 0; i < FIconFiles.size(); ++i) {
      // Named as PNG and not guessed: guessing loads every image format plugin (and
      // libjpeg), and each load holds the dynamic loader's lock that the GUI thread
      // needs meanwhile (measured: 5 ms of its start-up).
      QImageReader reader(FIconFiles[i], QByteArrayLiteral("png"));
      reader.setAutoDetectImageFormat(false);
      FIcons[i] = reader.read();
    }
  } catch (const std::bad_alloc&) {
    // A window without its icon still works.
  }
}

std::vector<QImage> TStartupWork::TakeIcons() {
  SetApplicationState(TApplicationState::Gone);
  if (FThread.joinable()) FThread.join();
  return std::move(FIcons);
}
