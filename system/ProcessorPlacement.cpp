/*
 * Derives both sets from the calling thread's kernel affinity mask.
 */
#include "system/ProcessorPlacement.h"

bool ProcessorsBut(int processor, cpu_set_t& allowed, cpu_set_t& others) noexcept {
  CPU_ZERO(&allowed);
  if (processor < 0 || processor >= CPU_SETSIZE) return false;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  if (!CPU_ISSET(processor, &allowed) || CPU_COUNT(&allowed) < 2) return false;
  // Written only on success: every false return leaves others untouched.
  others = allowed;
  CPU_CLR(processor, &others);
  return true;
}
