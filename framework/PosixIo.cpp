#include "framework/PosixIo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Linux moves at most this much per call anyway; asking for less keeps the count within
// what read and write accept on every platform.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

}  // namespace

TIoResult ReadFully(int handle, void* buffer, int64_t count) {
  TIoResult result;
  auto* bytes = static_cast<char*>(buffer);
  while (result.Count < count) {
    const auto chunk = static_cast<size_t>(std::min(count - result.Count, kMaxChunk));
    const ssize_t moved = read(handle, bytes + result.Count, chunk);
    if (moved < 0) {
      if (errno == EINTR) continue;
      result.Error = errno;
      break;
    }
    if (moved == 0) break;
    result.Count += moved;
  }
  return result;
}

TIoResult ReadFullyAt(int handle, void* buffer, int64_t count, int64_t position) {
  TIoResult result;
  auto* bytes = static_cast<char*>(buffer);
  while (result.Count < count) {
    const auto chunk = static_cast<size_t>(std::min(count - result.Count, kMaxChunk));
    const ssize_t moved = pread(handle, bytes + result.Count, chunk, position + result.Count);
    if (moved < 0) {
      if (errno == EINTR) continue;
      result.Error = errno;
      break;
    }
    if (moved == 0) break;
    result.Count += moved;
  }
  return result;
}

TIoResult WriteFully(int handle, const void* buffer, int64_t count) {
  TIoResult result;
  const auto* bytes = static_cast<const char*>(buffer);
  while (result.Count < count) {
    const auto chunk = static_cast<size_t>(std::min(count - result.Count, kMaxChunk));
    const ssize_t moved = write(handle, bytes + result.Count, chunk);
    if (moved < 0) {
      if (errno == EINTR) continue;
      result.Error = errno;
      break;
    }
    if (moved == 0) {
      // write never returns 0 for a regular file; treat it as the disk being full rather
      // than spinning.
      result.Error = ENOSPC;
      break;
    }
    result.Count += moved;
  }
  return result;
}
