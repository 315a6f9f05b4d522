#include "system/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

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

// The mapped block freed last, kept for a caller that overwrites it
// (AllocateLargeWordsForOverwrite).
class TSpareBlock {
 public:
  // Keeps block, unmapping the one kept before.
  void Keep(void* block, size_t bytes) noexcept { Unmap(Exchange({block, bytes})); }
  // Unmaps the kept block.
  void Release() noexcept { Unmap(Exchange({})); }
  // The kept block when it has bytes, else null; either way none is kept afterwards.
  void* Take(size_t bytes) noexcept {
    const TBlock kept = Exchange({});
    if (kept.Bytes == bytes) return kept.Block;
    Unmap(kept);
    return nullptr;
  }

 private:
  struct TBlock {
    void* Block = nullptr;
    size_t Bytes = 0;
  };
  // The block kept before; unmapped, when at all, outside the lock.
  TBlock Exchange(TBlock next) noexcept {
    const std::lock_guard guard(FLock);
    return std::exchange(FBlock, next);
  }
  static void Unmap(const TBlock& block) noexcept {
    if (block.Block != nullptr) munmap(block.Block, block.Bytes);
  }

  std::mutex FLock;
  TBlock FBlock;
};

// Never destroyed, so that blocks freed as the process ends still find it.
static_assert(std::is_trivially_destructible_v<TSpareBlock>);

TSpareBlock& Spare() {
  static TSpareBlock spare;
  return spare;
}

template <typename T>
TLargeBuffer<T> Allocate(size_t count, bool overwritten, bool& zeroed) {
  zeroed = true;
  if (count == 0) return {};
  if (count > kMaxLargeBlockBytes / sizeof(T)) throw std::bad_alloc();
  const size_t bytes = count * sizeof(T);
  if (kMapLargeBlocks && bytes >= kHugePage) {
    const size_t rounded = RoundUpToHugePage(bytes);
    // A block to be zeroed is mapped fresh: its pages cost nothing until they are written,
    // so a hostile file that claims a huge picture and fails early costs no more.
    void* kept = Spare().Take(overwritten ? rounded : 0);
    if (kept != nullptr) {
      zeroed = false;
      return TLargeBuffer<T>(static_cast<T*>(kept), TLargeBufferDeleter(rounded));
    }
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
    Spare().Keep(block, FMappedBytes);
  } else {
    std::free(block);
  }
}

void ReleaseKeptLargeBlock() noexcept { Spare().Release(); }

TLargeBuffer<uint8_t> AllocateLargeBytes(size_t count) {
  bool zeroed = true;
  return Allocate<uint8_t>(count, false, zeroed);
}

TLargeBuffer<uint32_t> AllocateLargeWords(size_t count) {
  bool zeroed = true;
  return Allocate<uint32_t>(count, false, zeroed);
}

TLargeBuffer<uint32_t> AllocateLargeWordsForOverwrite(size_t count, bool& zeroed) {
  return Allocate<uint32_t>(count, true, zeroed);
}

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
