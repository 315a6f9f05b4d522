#pragma once
// Memory for rasters and whole files. Blocks of several megabytes are aligned to 2 MiB
// and marked for transparent huge pages: the first touch of each 4 KiB page of a fresh
// block costs more than the decoding written into it, and huge pages take a five
// hundredth of the faults. Contents are not zeroed.

#include <cstddef>
#include <cstdint>
#include <memory>

struct TLargeBufferDeleter {
  void operator()(void* block) const noexcept;
};

// Throws std::bad_alloc when the memory cannot be had. A count of 0 gives an empty pointer.
std::unique_ptr<uint8_t[], TLargeBufferDeleter> AllocateLargeBytes(size_t count);
std::unique_ptr<uint32_t[], TLargeBufferDeleter> AllocateLargeWords(size_t count);
