#pragma once
// Where start-up's helper threads run.

#include <thread>

// Keeps thread off the CPU the calling thread runs on, when the process may use others.
// Left to itself, the scheduler first queued the work behind the GUI thread on that CPU:
// measured, the work began 1.5 to 2.5 ms late and the GUI thread's start took 4 ms longer.
void MoveOffCallingCpu(std::jthread& thread);
