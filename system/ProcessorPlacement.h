#pragma once
// Which processors a thread is placed on.

#include <sched.h>

// The processors the calling thread may run on (allowed) and the same without processor
// (others). False when that leaves none, or processor is not among them, so that there
// is nothing to avoid.
bool ProcessorsBut(int processor, cpu_set_t& allowed, cpu_set_t& others) noexcept;
