// Large buffers: every block starts zeroed, whether it comes from the heap or straight
// from the kernel, also after a block of the same size was used and given back; faulting
// pages in ahead of the writer never changes a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "system/LargeBuffer.h"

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

}  // namespace
