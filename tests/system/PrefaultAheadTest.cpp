/*
 * Checks on real memory that bytes written into a block survive while TPrefaultAhead works on it,
 * and that pages well past the writer stay untouched. Both tests close the prefaulter's scope
 * before they look at the block. The second measures with ResidentFrom, which asks mincore, and is
 * skipped where new blocks may already be resident.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "system/LargeBuffer.h"
#include "system/PrefaultAhead.h"
#include "system/Sanitizers.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Under AddressSanitizer large blocks come from its heap, which may hand back pages
// already touched, and nothing is faulted in ahead.
constexpr bool kFreshPages = !kAddressSanitizer;

// Bytes of the block from offset on that are resident in memory.
size_t ResidentFrom(const uint8_t* block, size_t bytes, size_t offset) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The start rounds up and the end down, as mincore needs a page-aligned address and only whole
  // pages of the block should count. With 4096-byte pages, addresses 5000 to 13000 become 8192 to
  // 12288, one page.
  const auto start = (reinterpret_cast<uintptr_t>(block + offset) + page - 1) / page * page;
  const auto end = reinterpret_cast<uintptr_t>(block + bytes) / page * page;
  if (end <= start) return 0;
  std::vector<unsigned char> resident((end - start) / page);
  // A failed query gives a value that cannot equal the expected zero, so the test fails.
  if (mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0) return SIZE_MAX;
  size_t count = 0;
  for (const unsigned char flags : resident) count += (flags & 1) * page;
  return count;
}

TEST(PrefaultAheadTest, FaultingAheadOfTheWriterKeepsEveryByte) {
  const size_t count = 16 * kMiB + 4321;
  std::vector<uint8_t> pattern(count);
  // i * 13 alone repeats every 256 bytes; the second term makes neighbouring 4096-byte stretches
  // differ, so mixed-up pages show.
  for (size_t i = 0; i < count; ++i) pattern[i] = static_cast<uint8_t>(i * 13 + i / 4096);
  TLargeBuffer<uint8_t> block = AllocateLargeBytes(count);
  {
    TPrefaultAhead prefault(block.get(), count, 3 * kMiB);
    constexpr size_t kRow = 48 * 1024;
    for (size_t offset = 0; offset < count; offset += kRow) {
      const size_t length = std::min(kRow, count - offset);
      std::memcpy(block.get() + offset, pattern.data() + offset, length);
      prefault.Reached(offset + length);
      prefault.Reached(offset);  // going back changes nothing
    }
    prefault.Reached(2 * count);  // past the end
  }
  EXPECT_EQ(std::memcmp(block.get(), pattern.data(), count), 0);
}

TEST(PrefaultAheadTest, NeverRunsFurtherAheadThanItsLead) {
  if (!kFreshPages) GTEST_SKIP() << "blocks come from the sanitizer's heap";
  const size_t count = 64 * kMiB;
  const struct {
    const char* Name;
    size_t Reached;  // 0: nothing written
    // Offset from which no page may be resident: 20 MiB written plus the 4 MiB lead ends at 24
    // MiB, leaving 4 MiB to spare before 28.
    size_t Untouched;
  } cases[] = {
      {"nothing written", 0, 0},
      {"a first row", 64 * 1024, 8 * kMiB},
      {"a third of the block", 20 * kMiB, 28 * kMiB},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    TLargeBuffer<uint8_t> block = AllocateLargeBytes(count);
    {
      TPrefaultAhead prefault(block.get(), count, 4 * kMiB);
      if (test.Reached > 0) {
        std::memset(block.get(), 1, test.Reached);
        prefault.Reached(test.Reached);
      }
    }  // the thread has stopped here
    EXPECT_EQ(ResidentFrom(block.get(), count, test.Untouched), 0u);
  }
}

}  // namespace
