#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "system/LargeBuffer.h"
#include "system/ParallelRanges.h"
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

// Whether this kernel faults pages in on advice (Linux 5.14 on); without it both
// prefaults are only advice that is not taken, and there is no residency to see.
bool KernelPopulatesOnAdvice() {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool populated = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  munmap(probe, page);
  return populated;
}

// Waits for the other thread's faults: true once bytes of the block from its start are
// resident, false after a few seconds.
bool BecomesResident(const uint8_t* block, size_t count, size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ResidentFrom(block, bytes, 0) < bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ResidentFrom(block, count, 0) >= bytes;
}

TEST(PrefaultAheadTest, PagesAreResidentBeforeTheyAreWritten) {
  if (!kFreshPages) GTEST_SKIP() << "blocks come from the sanitizer's heap";
  if (!KernelPopulatesOnAdvice()) GTEST_SKIP() << "the kernel does not populate on advice";
  const size_t count = 16 * kMiB;
  {
    TLargeBuffer<uint8_t> block = AllocateLargeBytes(count);
    ASSERT_EQ(ResidentFrom(block.get(), count, 0), 0u);
    PrefaultForWriting(block.get(), count, 4);
    EXPECT_EQ(ResidentFrom(block.get(), count, 0), count);
  }
  if (ProcessorCount() < 2) GTEST_SKIP() << "no thread to fault ahead on one processor";
  TLargeBuffer<uint8_t> block = AllocateLargeBytes(count);
  TPrefaultAhead prefault(block.get(), count, 4 * kMiB);
  std::memset(block.get(), 1, 64 * 1024);
  prefault.Reached(64 * 1024);
  // Whole huge pages up to the lead past the first row.
  EXPECT_TRUE(BecomesResident(block.get(), count, 4 * kMiB));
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
