// Large buffers: every block starts zeroed, whether it comes from the heap or straight
// from the kernel, also after a block of the same size was used and given back, unless its
// caller overwrites it and takes the block freed last; faulting pages in ahead of the
// writer never changes a byte.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "system/LargeBuffer.h"
#include "system/Sanitizers.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

bool AllZero(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte == 0; });
}

TEST(LargeBufferTest, EveryBlockStartsZeroedEvenWhereABlockWasUsedBefore) {
  for (const size_t count : {size_t{1}, size_t{4096}, 2 * kMiB - 1, 2 * kMiB, 5 * kMiB + 3}) {
    SCOPED_TRACE(count);
    for (int round = 0; round < 3; ++round) {
      TLargeBuffer<uint8_t> block = AllocateLargeBytes(count);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(AllZero(block.get(), count));
      std::memset(block.get(), 0xA5, count);  // what the next round must not see
    }
    TLargeBuffer<uint32_t> words = AllocateLargeWords(count);
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(words.get()), count * 4));
  }
  EXPECT_EQ(AllocateLargeBytes(0), nullptr);
  EXPECT_EQ(AllocateLargeWords(0), nullptr);
}

TEST(LargeBufferTest, SizesPastTheLimitAreRefusedBeforeAnyAllocation) {
  EXPECT_THROW(AllocateLargeBytes((size_t{1} << 40) + 1), std::bad_alloc);
  EXPECT_THROW(AllocateLargeBytes(SIZE_MAX), std::bad_alloc);
  EXPECT_THROW(AllocateLargeWords((size_t{1} << 38) + 1), std::bad_alloc);
  EXPECT_THROW(AllocateLargeWords(SIZE_MAX / 2), std::bad_alloc);
}

std::vector<uint8_t> Pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return bytes;
}

TEST(LargeBufferTest, FaultingPagesInKeepsEveryByte) {
  const size_t count = 9 * kMiB + 123;
  const std::vector<uint8_t> pattern = Pattern(count);
  TLargeBuffer<uint8_t> block = AllocateLargeBytes(count);
  // Half written before, half after: both kinds of page must come through unchanged.
  std::memcpy(block.get(), pattern.data(), count / 2);
  PrefaultForWriting(block.get(), count, 4);
  PrefaultForWriting(block.get() + 1000, count - 3000, 1);  // not on page boundaries
  EXPECT_TRUE(AllZero(block.get() + count / 2, count - count / 2));
  std::memcpy(block.get() + count / 2, pattern.data() + count / 2, count - count / 2);
  EXPECT_EQ(std::memcmp(block.get(), pattern.data(), count), 0);
}

// A caller that overwrites every word gets the mapped block freed last, as it was left,
// when it is of that size; any other allocation gets fresh zero memory and drops the kept
// block, so that it is never handed out later to anyone.
TEST(LargeBufferTest, OnlyAnOverwritingCallerGetsTheBlockFreedLast) {
  const size_t words = 3 * kMiB / 4 + 5;  // mapped, past one huge page
  const auto freedDirty = [&] {
    TLargeBuffer<uint32_t> block = AllocateLargeWords(words);
    std::fill(block.get(), block.get() + words, 0xA5A5A5A5u);
    return block.get();
  };
  const auto isZero = [&](const TLargeBuffer<uint32_t>& block) {
    return AllZero(reinterpret_cast<const uint8_t*>(block.get()), words * 4);
  };
  bool zeroed = false;
  {
    const uint32_t* freed = freedDirty();
    const TLargeBuffer<uint32_t> again = AllocateLargeWordsForOverwrite(words, zeroed);
    if (kAddressSanitizer) {
      // Every block comes from calloc, so that the sanitizer watches it.
      EXPECT_TRUE(zeroed);
      EXPECT_TRUE(isZero(again));
    } else {
      EXPECT_FALSE(zeroed);
      EXPECT_EQ(again.get(), freed);
      EXPECT_EQ(again[words - 1], 0xA5A5A5A5u);
    }
  }
  // Freed again: a caller that needs zeros, then one of another size, get fresh memory.
  {
    freedDirty();
    EXPECT_TRUE(isZero(AllocateLargeWords(words)));
  }
  for (const size_t other : {words + kMiB, words / 2}) {
    freedDirty();
    const TLargeBuffer<uint32_t> block = AllocateLargeWordsForOverwrite(other, zeroed);
    EXPECT_TRUE(zeroed);
    EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(block.get()), other * 4));
  }
  // A block dropped for another allocation is not handed out afterwards.
  {
    freedDirty();
    const TLargeBuffer<uint8_t> between = AllocateLargeBytes(4 * kMiB);
    const TLargeBuffer<uint32_t> block = AllocateLargeWordsForOverwrite(words, zeroed);
    EXPECT_TRUE(zeroed);
    EXPECT_TRUE(isZero(block));
  }
}

// The kept block goes back on release: it is unmapped, and no caller gets it afterwards.
TEST(LargeBufferTest, AReleasedBlockIsGivenBack) {
  if (kAddressSanitizer) GTEST_SKIP() << "blocks come from calloc under the sanitizer";
  const size_t words = 3 * kMiB / 4 + 5;
  uint32_t* freed = nullptr;
  {
    TLargeBuffer<uint32_t> block = AllocateLargeWords(words);
    std::fill(block.get(), block.get() + words, 0xA5A5A5A5u);
    freed = block.get();
  }
  ReleaseKeptLargeBlock();
  unsigned char resident = 0;
  EXPECT_NE(mincore(freed, 1, &resident), 0);
  bool zeroed = false;
  const TLargeBuffer<uint32_t> block = AllocateLargeWordsForOverwrite(words, zeroed);
  EXPECT_TRUE(zeroed);
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(block.get()), words * 4));
}

}  // namespace
