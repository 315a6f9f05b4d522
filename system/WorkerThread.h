#pragma once
// A thread of the program's parallel work (the PNG encoder's workers, work split over the
// processors), joined when it goes as std::jthread is, but with the address space it
// needs rather than the process's defaults: a stack of kWorkerStackBytes instead of the
// 8 MiB every thread is given by the stack limit, and the malloc arenas all such threads
// share capped, where glibc gives each new thread one of its own that reserves 64 MiB.
// Reserved address space costs no memory, but a limit on it (ulimit -v) counts it: a save
// of a 1200 x 1200 picture on 15 processors reserved 926 MiB, now 56 to 184 MiB (the more
// when it is the first to need the arenas).

#include <cstddef>
#include <functional>

#include "system/Sanitizers.h"

// Measured: every test of the encoder and the decoders passed with stacks of 32 KiB and
// overflowed at 16 KiB; a quarter of a megabyte leaves eight times the room. The
// sanitizers' instrumented frames are larger: they keep the default.
inline constexpr size_t kWorkerStackBytes =
    kAddressSanitizer || kThreadSanitizer ? 0 : size_t{256} << 10;

// The malloc arenas of the whole process once a worker has started: the main one and
// three for all threads. A save of a 4096 x 4096 photograph on 15 threads took as long as
// with an arena for every thread, on 2 as well (with two arenas some 5 % longer on 15);
// each one more reserves 64 MiB.
inline constexpr int kMallocArenas = 4;

class TWorkerThread {
 public:
  TWorkerThread() noexcept = default;
  // Starts work on a new thread; throws std::system_error when no thread can be started,
  // and std::bad_alloc. work must not throw. With avoidProcessor (a processor's number)
  // the thread starts on a processor the calling thread may run on other than that one,
  // when there is one, and may then run on all of them.
  explicit TWorkerThread(std::function<void()> work, int avoidProcessor = -1);
  ~TWorkerThread() { Join(); }
  TWorkerThread(TWorkerThread&& other) noexcept;
  TWorkerThread& operator=(TWorkerThread&& other) noexcept;
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  bool Joinable() const noexcept { return FJoinable; }
  void Join() noexcept;

 private:
  unsigned long FThread = 0;  // pthread_t
  bool FJoinable = false;
};
