#pragma once
// Runs a piece of work split into independent ranges on the processors of the machine.

#include <atomic>
#include <functional>

// The processors this process may run on (its affinity mask, so that a process confined
// to two cores counts two), at least 1.
int ProcessorCount();

// Calls body(first, end) for consecutive ranges covering 0 .. count, on up to one thread
// per processor and at most maxThreads threads when that is above 0 (never more threads
// than count / minimumPerThread), and returns when all are done. The calling thread takes
// a share; should no thread start, it does all of it.
//
// An exception thrown by body ends only its own range: ranges already running complete,
// ranges not yet begun are skipped, and once every range has finished the first exception
// is rethrown to the caller. stop, when given, is set as soon as a range throws, so that a
// body working through a long range can watch it and give up early.
void RunInRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body,
                 int maxThreads = 0, std::atomic<bool>* stop = nullptr);
