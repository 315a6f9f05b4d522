#include "app/ThreadPlacement.h"

#include <pthread.h>
#include <sched.h>

void MoveOffCallingCpu(std::jthread& thread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int current = sched_getcpu();
  if (current < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (current >= CPU_SETSIZE || !CPU_ISSET(current, &allowed) || CPU_COUNT(&allowed) < 2) return;
  CPU_CLR(current, &allowed);
  pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}
