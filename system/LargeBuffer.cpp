#include "system/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "system/Limits.h"
#include "system/ParallelRanges.h"
#include "system/Sanitizers.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

constexpr bool kMapLargeBlocks = !kAddressSanitizer;

size_t RoundUpToHugePage(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// A mapping of `rounded` bytes (a multiple of 2 MiB) at a 2 MiB boundary: a larger
// mapping is made and trimmed at both ends, since mmap promises only 4 KiB alignment.
void* MapAligned(size_t rounded) {
  const size_t reserved = rounded + kHugePage;
  void* mapping =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapping, aligned - start);
  const size_t tail = start + reserved - (aligned + rounded);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
  auto* block = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the block works the same, with more faults.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

template <typename T>
TLargeBuffer<T> Allocate(size_t count) {
  if (count == 0) return {};
  if (count > kMaxLargeBlockBytes / sizeof(T)) throw std::bad_alloc();
  const size_t bytes = count * sizeof(T);
  if (kMapLargeBlocks && bytes >= kHugePage) {
    const size_t rounded = RoundUpToHugePage(bytes);
    return TLargeBuffer<T>(static_cast<T*>(MapAligned(rounded)), TLargeBufferDeleter(rounded));
  }
  void* block = std::calloc(count, sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  return TLargeBuffer<T>(static_cast<T*>(block), TLargeBufferDeleter());
}

}  // namespace

void TLargeBufferDeleter::operator()(void* block) const noexcept {
  if (block == nullptr) return;
  if (FMappedBytes > 0) {
    munmap(block, FMappedBytes);
  } else {
    std::free(block);
  }
}

TLargeBuffer<uint8_t> AllocateLargeBytes(size_t count) { return Allocate<uint8_t>(count); }

TLargeBuffer<uint32_t> AllocateLargeWords(size_t count) { return Allocate<uint32_t>(count); }

void PrefaultForWriting(void* block, size_t bytes, int threads) {
  if (!kMapLargeBlocks || block == nullptr || bytes < kHugePage) return;
  // Whole huge pages inside the block, one piece per page; the ragged ends fault as
  // they are written.
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t end = (start + bytes) / kHugePage * kHugePage;
  if (end <= first) return;
  const auto pages = static_cast<int>((end - first) / kHugePage);
  RunInRanges(
      pages, 1,
      [first](int firstPage, int endPage) {
        // madvise fails harmlessly on a kernel without this advice.
        madvise(reinterpret_cast<void*>(first + static_cast<uintptr_t>(firstPage) * kHugePage),
                static_cast<size_t>(endPage - firstPage) * kHugePage, MADV_POPULATE_WRITE);
      },
      threads);
}
