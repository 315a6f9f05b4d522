/*
 * Checks that TMemoryStream behaves like a file held in memory, with a position that moves
 * independently of the size. The cases drive it through writes, seeks and resizes, then compare
 * the whole contents with a string built alongside. Much of the attention goes to stale bytes:
 * whatever is cut off and later regained must read as zero, whether or not the block was replaced.
 * Refused operations must leave size, position and contents as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "framework/Errors.h"
#include "framework/Streams.h"

namespace {

// Copies by length, not up to a terminator, so zero bytes inside the stream survive into the
// comparison.
std::string Contents(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

TEST(MemoryStreamTest, ReadsWritesAndSeeksLikeAFile) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("abc", 3), 3);
  EXPECT_EQ(stream.Seek(6, TSeekOrigin::soBeginning), 6);
  EXPECT_EQ(stream.Write("z", 1), 1);
  // The length 7 is needed: built from the literal alone, the string would stop at the first zero,
  // after "abc".
  EXPECT_EQ(Contents(stream), std::string("abc\0\0\0z", 7));  // the gap is zero

  // Six back from the end of 7 bytes is position 1, which leaves 6 bytes for the 16-byte read.
  EXPECT_EQ(stream.Seek(-6, TSeekOrigin::soEnd), 1);
  char buffer[16] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("bc\0\0\0z", 6));
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream.Position(), 7);

  stream.SetPosition(2);
  EXPECT_EQ(stream.Size(), 7);
  EXPECT_EQ(stream.Position(), 2);  // Size leaves the position where it was
}

TEST(MemoryStreamTest, SetSizeZeroFillsGrowthAndPullsThePositionIn) {
  TMemoryStream stream;
  stream.WriteBuffer("abcd", 4);
  stream.SetSize(1);
  // The write left the position at 4, beyond the new end, so it is drawn back to 1; growing again
  // does not restore it.
  EXPECT_EQ(stream.Position(), 1);
  stream.SetSize(5);
  EXPECT_EQ(Contents(stream), std::string("a\0\0\0\0", 5));  // not the old "bcd"
  EXPECT_EQ(stream.Position(), 1);
}

TEST(MemoryStreamTest, RefusesSizesItCannotHoldAndStaysAsItWas) {
  // The nearest invalid value on each side of the range, and the extremes, where careless
  // arithmetic would wrap round.
  const int64_t sizes[] = {-1, std::numeric_limits<int64_t>::min(), kMaxMemoryStreamSize + 1,
                           std::numeric_limits<int64_t>::max()};
  for (const int64_t size : sizes) {
    TMemoryStream stream;
    stream.WriteBuffer("xy", 2);
    EXPECT_THROW(stream.SetSize(size), EStreamError) << size;
    EXPECT_EQ(Contents(stream), "xy") << size;
    EXPECT_EQ(stream.Position(), 2) << size;
  }
}

TEST(MemoryStreamTest, SeekToANegativePositionFailsWithoutMoving) {
  // With position 2 and size 3, the offsets of -4 lead to 2 - 4 = -2 from the current position and
  // 3 - 4 = -1 from the end.
  const struct {
    int64_t offset;
    TSeekOrigin origin;
  } cases[] = {
      {-1, TSeekOrigin::soBeginning},
      {-4, TSeekOrigin::soCurrent},
      {-4, TSeekOrigin::soEnd},
      {std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent},  // would overflow
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(2);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), -1) << c.offset;
    EXPECT_EQ(stream.Position(), 2) << c.offset;
  }
}

TEST(MemoryStreamTest, WriteBeyondTheLimitMovesNothing) {
  TMemoryStream stream;
  // Moving to the limit is allowed and allocates no size; the one byte would end at the limit plus
  // one. Write reports that as 0 bytes written, WriteBuffer as an exception.
  stream.SetPosition(kMaxMemoryStreamSize);
  EXPECT_EQ(stream.Write("a", 1), 0);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_THROW(stream.WriteBuffer("a", 1), EWriteError);
}

TEST(MemoryStreamTest, ClearEmptiesTheStream) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  // Lands at position 0; a position left at 3 would put three zeros before the "d".
  stream.WriteBuffer("d", 1);
  EXPECT_EQ(Contents(stream), "d");
}

// Sizes around the point where blocks come straight from the kernel, so that both kinds
// of block are covered.
constexpr int64_t kSizes[] = {100, int64_t{3} << 20};

TEST(MemoryStreamTest, BytesCutOffAndGrownBackAreZeroInEveryKindOfBlock) {
  for (const int64_t size : kSizes) {
    SCOPED_TRACE(size);
    TMemoryStream stream;
    const std::string full(static_cast<size_t>(size), '\xAB');
    stream.WriteBuffer(full.data(), size);
    stream.SetSize(10);
    stream.SetSize(size);  // within the block it has
    EXPECT_EQ(Contents(stream), std::string(10, '\xAB') + std::string(size - 10, '\0'));

    stream.SetSize(5);
    // For size 100 the seek goes to 50, so the write leaves 5 old bytes, 45 zeros and the "z", 51
    // bytes in all.
    stream.Seek(size / 2, TSeekOrigin::soBeginning);
    stream.WriteBuffer("z", 1);  // the gap holds zeros, not the old bytes
    EXPECT_EQ(Contents(stream), std::string(5, '\xAB') + std::string(size / 2 - 5, '\0') + "z");

    // For size 100 this is 307 bytes: the 51 from before and 256 zeros.
    stream.SetSize(3 * size + 7);  // a new, larger block: the bytes move, the rest is zero
    EXPECT_EQ(Contents(stream), std::string(5, '\xAB') + std::string(size / 2 - 5, '\0') + "z" +
                                    std::string(3 * size + 7 - size / 2 - 1, '\0'));
  }
}

TEST(MemoryStreamTest, ManySmallWritesKeepEveryByteAsTheBlockGrows) {
  TMemoryStream stream;
  std::string expected;
  // Piece lengths run from 1 to 4000 and the letter changes with each piece, so a lost or
  // misplaced piece alters the result. The total passes 5 MiB.
  for (int i = 0; expected.size() < (size_t{5} << 20); ++i) {
    const std::string piece(static_cast<size_t>(1 + i % 4000), static_cast<char>('a' + i % 26));
    stream.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
    expected += piece;
  }
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(expected.size()));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(Contents(stream) == expected);
}

TEST(MemoryStreamTest, ReservedRoomKeepsTheBytesAndTakesWritesWithoutMovingThem) {
  for (const int64_t size : kSizes) {
    SCOPED_TRACE(size);
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(1);
    EXPECT_TRUE(stream.Reserve(2 * size));
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_EQ(Contents(stream), "abc");

    // Filling the room reuses the block the reserve made: nothing is copied on the way.
    const uint8_t* block = stream.Memory();
    const std::string piece(static_cast<size_t>(size / 4), 'q');
    stream.SetPosition(3);
    // Seven quarters fit behind the 3 bytes: for size 100, 3 + 7 * 25 = 178 of the 200 reserved.
    // An eighth would need 203 and could force a new block.
    for (int i = 0; i < 7; ++i) stream.WriteBuffer(piece.data(), size / 4);
    EXPECT_EQ(stream.Memory(), block);
    EXPECT_TRUE(stream.Reserve(10));                 // less than it holds: no change
    EXPECT_FALSE(stream.Reserve(int64_t{1} << 62));  // beyond the limit: no change
    EXPECT_EQ(stream.Memory(), block);
    std::string expected = "abc";
    for (int i = 0; i < 7; ++i) expected += piece;
    EXPECT_TRUE(Contents(stream) == expected);

    stream.SetSize(2 * size);  // the room past the bytes is zero
    EXPECT_TRUE(Contents(stream) == expected + std::string(2 * size - expected.size(), '\0'));
  }
}

TEST(MemoryStreamTest, HeldBytesAreThoseFromThePositionToTheEnd) {
  TMemoryStream stream;
  EXPECT_TRUE(stream.HeldBytes().empty());
  stream.WriteBuffer("abcdef", 6);
  stream.SetPosition(2);
  const auto text = [](std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(text(stream.HeldBytes()), "cdef");
  TStreamAdapter adapter(stream);
  EXPECT_EQ(text(adapter.HeldBytes()), "cdef");
  EXPECT_EQ(stream.Position(), 2);  // looking moves nothing
  stream.SetPosition(6);
  EXPECT_TRUE(adapter.HeldBytes().empty());
  // Three past the end of 6 bytes: the span must be empty, not have a length of 6 - 9 wrapped to a
  // huge value.
  stream.SetPosition(9);
  EXPECT_TRUE(stream.HeldBytes().empty());
}

}  // namespace
