#pragma once
// Whole transfers on a file descriptor: read and write go on after a partial count or an
// interrupted call until everything has moved, the file ends or a real error occurs.

#include <cstdint>

struct TIoResult {
  int64_t Count = 0;  // bytes moved
  int Error = 0;      // errno of the call that stopped the transfer, 0 when none failed
};

TIoResult ReadFully(int handle, void* buffer, int64_t count);
TIoResult WriteFully(int handle, const void* buffer, int64_t count);
