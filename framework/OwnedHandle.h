/*
 * Holds at most one descriptor and passes it on by moving, so that a single owner closes it; 0 is
 * a valid descriptor, and negative means none.
 */
#pragma once
// A file descriptor closed with its owner.

#include <unistd.h>

#include <utility>

class TOwnedHandle {
 public:
  TOwnedHandle() = default;
  explicit TOwnedHandle(int handle) : FHandle(handle) {}
  ~TOwnedHandle() {
    if (FHandle >= 0) close(FHandle);
  }
  TOwnedHandle(TOwnedHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, -1)) {}
  // The swap closes nothing: the descriptor held before lives on in other until that is destroyed.
  TOwnedHandle& operator=(TOwnedHandle&& other) noexcept {
    std::swap(FHandle, other.FHandle);
    return *this;
  }
  TOwnedHandle(const TOwnedHandle&) = delete;
  TOwnedHandle& operator=(const TOwnedHandle&) = delete;

  int Get() const { return FHandle; }
  explicit operator bool() const { return FHandle >= 0; }

 private:
  int FHandle = -1;
};
