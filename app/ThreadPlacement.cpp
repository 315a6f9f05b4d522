/*
 * Sets a thread's CPU affinity to leave out the caller's current CPU; failure changes nothing.
 */
#include "app/ThreadPlacement.h"

#include <pthread.h>
#include <sched.h>

#include "system/ProcessorPlacement.h"

void MoveOffCallingCpu(std::jthread& thread) {
  cpu_set_t allowed;
  cpu_set_t others;
  if (!ProcessorsBut(sched_getcpu(), allowed, others)) return;
  pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
}
