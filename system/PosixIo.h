#pragma once
// Whole transfers on a file descriptor: read and write go on after a partial count or an
// interrupted call until everything has moved, the file ends or a real error occurs.

#include <cerrno>
#include <cstdint>

struct TIoResult {
  int64_t Count = 0;  // bytes moved
  int Error = 0;      // errno of the call that stopped the transfer, 0 when none failed
};

TIoResult ReadFully(int handle, void* buffer, int64_t count);
// The same from a position in the file, leaving the file position alone; safe on several
// threads at once.
TIoResult ReadFullyAt(int handle, void* buffer, int64_t count, int64_t position);
TIoResult WriteFully(int handle, const void* buffer, int64_t count);

// Calls call() again for as long as it fails (returns -1) with EINTR, a signal having
// come before it could finish; its last result, errno as that call left it.
template <typename TCall>
auto RetryInterrupted(TCall call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}
