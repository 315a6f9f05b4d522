#include "system/WorkerThread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "system/ProcessorPlacement.h"

static_assert(std::is_same_v<pthread_t, unsigned long>, "pthread_t held as unsigned long");

namespace {

struct TStartedWork {
  std::function<void()> Work;
  // The processors the thread may use once it runs, when it was started on fewer.
  bool Widen = false;
  cpu_set_t Allowed{};
};

void* RunWork(void* argument) {
  const std::unique_ptr<TStartedWork> started(static_cast<TStartedWork*>(argument));
  // Kept off the starter's processor only to begin at once, then free: held off it for
  // good, a thread whose processor another program keeps busy cannot move to the one its
  // starter leaves idle. Two ranges of 29 ms each on two cores with a busy loop on one
  // took 58 to 62 ms at the median held off, 55 to 58 freed (one core alone: 58).
  if (started->Widen)
    pthread_setaffinity_np(pthread_self(), sizeof started->Allowed, &started->Allowed);
  try {
    started->Work();
  } catch (...) {
    // As std::thread: work that throws ends the program.
    std::terminate();
  }
  return nullptr;
}

struct TThreadAttributes {
  TThreadAttributes() { FReady = pthread_attr_init(&FAttributes) == 0; }
  ~TThreadAttributes() {
    if (FReady) pthread_attr_destroy(&FAttributes);
  }
  TThreadAttributes(const TThreadAttributes&) = delete;
  TThreadAttributes& operator=(const TThreadAttributes&) = delete;
  pthread_attr_t FAttributes{};
  bool FReady = false;
};

void CapMallocArenas() {
#ifdef M_ARENA_MAX
  static std::once_flag capped;
  std::call_once(capped, [] { mallopt(M_ARENA_MAX, kMallocArenas); });
#endif
}

}  // namespace

TWorkerThread::TWorkerThread(std::function<void()> work, int avoidProcessor) {
  CapMallocArenas();
  auto owned = std::make_unique<TStartedWork>();
  owned->Work = std::move(work);
  TThreadAttributes attributes;
  if (!attributes.FReady) throw std::system_error(ENOMEM, std::generic_category());
  if (kWorkerStackBytes > 0) pthread_attr_setstacksize(&attributes.FAttributes, kWorkerStackBytes);
  cpu_set_t startOn;
  if (avoidProcessor >= 0 && ProcessorsBut(avoidProcessor, owned->Allowed, startOn)) {
    // Only advice: a thread that keeps the whole set runs the same, later.
    owned->Widen =
        pthread_attr_setaffinity_np(&attributes.FAttributes, sizeof startOn, &startOn) == 0;
  }
  pthread_t thread{};
  const int error = pthread_create(&thread, &attributes.FAttributes, RunWork, owned.get());
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  owned.release();  // the thread's now
  FThread = thread;
  FJoinable = true;
}

TWorkerThread::TWorkerThread(TWorkerThread&& other) noexcept
    : FThread(other.FThread), FJoinable(std::exchange(other.FJoinable, false)) {}

TWorkerThread& TWorkerThread::operator=(TWorkerThread&& other) noexcept {
  if (this != &other) {
    Join();
    FThread = other.FThread;
    FJoinable = std::exchange(other.FJoinable, false);
  }
  return *this;
}

void TWorkerThread::Join() noexcept {
  if (!FJoinable) return;
  pthread_join(FThread, nullptr);
  FJoinable = false;
}
