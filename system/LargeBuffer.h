#pragma once
// Memory for rasters, pictures, whole files and stream buffers, zeroed but for a caller
// that overwrites every word (AllocateLargeWordsForOverwrite).
//
// Blocks of 2 MiB and more are mapped straight from the kernel, aligned to 2 MiB and
// marked for transparent huge pages: the first touch of each 4 KiB page of a fresh block
// costs more than the decoding written into it, and huge pages take a five hundredth of
// the faults. Fresh mapped pages are zero, so zeroing such a block costs nothing before
// its first touch. Smaller blocks come from calloc. Under AddressSanitizer every block
// comes from calloc, so that the sanitizer watches its bounds.

#include <cstddef>
#include <cstdint>
#include <memory>

// Frees a block of AllocateLargeBytes / AllocateLargeWords; it knows how the block was
// had from the size it was given.
class TLargeBufferDeleter {
 public:
  TLargeBufferDeleter() = default;
  explicit TLargeBufferDeleter(size_t mappedBytes) : FMappedBytes(mappedBytes) {}
  void operator()(void* block) const noexcept;

 private:
  size_t FMappedBytes = 0;  // 0: from calloc
};

template <typename T>
using TLargeBuffer = std::unique_ptr<T[], TLargeBufferDeleter>;

// count zero bytes (words). Throws std::bad_alloc when the memory cannot be had, and for
// more than kMaxLargeBlockBytes. A count of 0 gives an empty pointer.
TLargeBuffer<uint8_t> AllocateLargeBytes(size_t count);
TLargeBuffer<uint32_t> AllocateLargeWords(size_t count);

// count words for a caller that writes every one before reading any: when the mapped
// block freed last is of the size this one would be mapped at, that block as it was left
// (zeroed false), else zero words as AllocateLargeWords gives them (zeroed true). The
// kernel's zeroing and first faults of a fresh block cost more than a raster's decoding
// writes into it: a 1024 x 768 raster mapped and written in 91 us, the block kept from
// the last one in 27, and its unmapping cost 23 more. Only the block freed last is kept,
// and only until the next large block is allocated: any other allocation unmaps it first,
// so that no more memory is ever held at once than without it.
TLargeBuffer<uint32_t> AllocateLargeWordsForOverwrite(size_t count, bool& zeroed);

// Unmaps the block kept for AllocateLargeWordsForOverwrite. A command that frees a picture
// and reads the next one gains by the kept block; once it ends, the memory goes back, so
// that a window left without a picture holds none of one.
void ReleaseKeptLargeBlock() noexcept;

// Makes the pages of a block present and writable before they are written, on up to
// `threads` threads, without changing a byte: the page faults of a block that one thread
// is about to fill are then taken side by side. Only advice: a kernel that cannot do it
// leaves the pages to fault on first touch. Safe while other threads write the block.
void PrefaultForWriting(void* block, size_t bytes, int threads);
