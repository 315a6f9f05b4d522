#pragma once
// Faults in the pages of a block on another thread a bounded distance ahead of the thread
// that fills it, so that the fill does not wait for fresh pages, yet a fill that stops
// early (damaged data after a few rows) has cost no more than the distance, and one that
// fails before its first write nothing.

#include <atomic>
#include <cstddef>
#include <thread>

class TPrefaultAhead {
 public:
  // block: from AllocateLargeBytes; nothing is started for a small block, on a single
  // processor or when no thread can be had, and the pages then fault as they are written.
  TPrefaultAhead(void* block, size_t bytes, size_t lead);
  ~TPrefaultAhead();
  TPrefaultAhead(const TPrefaultAhead&) = delete;
  TPrefaultAhead& operator=(const TPrefaultAhead&) = delete;

  // The filling thread has written the block up to offset; an offset below an earlier one
  // changes nothing.
  void Reached(size_t offset) noexcept;

 private:
  void Run();

  char* FBlock;
  size_t FBytes;
  size_t FLead;
  std::atomic<size_t> FReached{0};
  std::atomic<bool> FStop{false};
  std::jthread FThread;
};
