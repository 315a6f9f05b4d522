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

static_assert(std::is_same_v<pthread_t, unsigned long>, "pthread_t held as unsigned long");

namespace {

void* RunWork(void* argument) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  try {
    (*work)();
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
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  TThreadAttributes attributes;
  if (!attributes.FReady) throw std::system_error(ENOMEM, std::generic_category());
  if (kWorkerStackBytes > 0) pthread_attr_setstacksize(&attributes.FAttributes, kWorkerStackBytes);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (avoidProcessor >= 0 && avoidProcessor < CPU_SETSIZE &&
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_ISSET(avoidProcessor, &allowed) &&
      CPU_COUNT(&allowed) > 1) {
    CPU_CLR(avoidProcessor, &allowed);
    // Only advice: a thread that keeps the whole set runs the same, later.
    pthread_attr_setaffinity_np(&attributes.FAttributes, sizeof allowed, &allowed);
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
