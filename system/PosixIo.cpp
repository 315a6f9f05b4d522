#include "system/PosixIo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Linux moves at most this much per call anyway; asking for less keeps the count within
// what read and write accept on every platform.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

// Calls move(done, chunk) until count bytes have moved, retrying interrupted calls. A call
// that moves nothing ends the transfer with endError (0: the file has ended).
template <typename Move>
TIoResult TransferFully(int64_t count, int endError, Move move) {
  TIoResult result;
  while (result.Count < count) {
    const auto chunk = static_cast<size_t>(std::min(count - result.Count, kMaxChunk));
    const ssize_t moved = move(result.Count, chunk);
    if (moved < 0) {
      if (errno == EINTR) continue;
      result.Error = errno;
      break;
    }
    if (moved == 0) {
      result.Error = endError;
      break;
    }
    result.Count += moved;
  }
  return result;
}

}  // namespace

TIoResult ReadFully(int handle, void* buffer, int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return TransferFully(
      count, 0, [&](int64_t done, size_t chunk) { return read(handle, bytes + done, chunk); });
}

TIoResult ReadFullyAt(int handle, void* buffer, int64_t count, int64_t position) {
  auto* bytes = static_cast<char*>(buffer);
  return TransferFully(count, 0, [&](int64_t done, size_t chunk) {
    return pread(handle, bytes + done, chunk, position + done);
  });
}

TIoResult WriteFully(int handle, const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  // write never returns 0 for a regular file; that is taken as the disk being full
  // rather than spinning.
  return TransferFully(count, ENOSPC, [&](int64_t done, size_t chunk) {
    return write(handle, bytes + done, chunk);
  });
}
