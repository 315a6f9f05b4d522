/*
 * Allocates the raw blocks behind byte and 32-bit word buffers: both allocators go through
 * AllocateBlock, which picks the alignment by size, and the returned pointer's deleter gives the
 * block back with free.
 */
#include "framework/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kCacheLine = 64;

void* AllocateBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  const size_t alignment = bytes >= kHugePage ? kHugePage : kCacheLine;
  if (bytes > std::numeric_limits<size_t>::max() - alignment) throw std::bad_alloc();
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128, 3 MiB
  // become 4 MiB.
  const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* block = std::aligned_alloc(alignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  // Only advice: without huge pages the block works the same, just with more faults.
  if (alignment == kHugePage) madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void TLargeBufferDeleter::operator()(void* block) const noexcept { std::free(block); }

std::unique_ptr<uint8_t[], TLargeBufferDeleter> AllocateLargeBytes(size_t count) {
  return std::unique_ptr<uint8_t[], TLargeBufferDeleter>(
      static_cast<uint8_t*>(AllocateBlock(count)));
}

std::unique_ptr<uint32_t[], TLargeBufferDeleter> AllocateLargeWords(size_t count) {
  // Without this check count * 4 could wrap and yield a block far too small.
  if (count > std::numeric_limits<size_t>::max() / 4) throw std::bad_alloc();
  return std::unique_ptr<uint32_t[], TLargeBufferDeleter>(
      static_cast<uint32_t*>(AllocateBlock(count * 4)));
}
