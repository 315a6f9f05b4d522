#pragma once
// Releases memory that a C library hands out for its caller to free.

#include <cstdlib>

struct TFreeDeleter {
  void operator()(void* memory) const noexcept { std::free(memory); }
};
