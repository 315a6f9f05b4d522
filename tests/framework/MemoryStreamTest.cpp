#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "framework/Errors.h"
#include "framework/Streams.h"

namespace {

std::string Contents(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

TEST(MemoryStreamTest, ReadsWritesAndSeeksLikeAFile) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("abc", 3), 3);
  EXPECT_EQ(stream.Seek(6, TSeekOrigin::soBeginning), 6);
  EXPECT_EQ(stream.Write("z", 1), 1);
  EXPECT_EQ(Contents(stream), std::string("abc\0\0\0z", 7));  // the gap is zero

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
  EXPECT_EQ(stream.Position(), 1);
  stream.SetSize(5);
  EXPECT_EQ(Contents(stream), std::string("a\0\0\0\0", 5));  // not the old "bcd"
  EXPECT_EQ(stream.Position(), 1);
}

TEST(MemoryStreamTest, RefusesSizesItCannotHoldAndStaysAsItWas) {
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
  stream.SetPosition(kMaxMemoryStreamSize);
  EXPECT_EQ(stream.Write("a", 1), 0);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_THROW(stream.WriteBuffer("a", 1), EWriteError);
}

TEST(MemoryStreamTest, ReadBufferThrowsOnAShortRead) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.SetPosition(0);
  char buffer[4] = {};
  stream.ReadBuffer(buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  try {
    stream.ReadBuffer(buffer, 2);
    FAIL() << "a short read went unnoticed";
  } catch (const EReadError& error) {
    EXPECT_EQ(error.Message(), kReadErrorMessage);
  }
  stream.ReadBuffer(buffer, 0);
}

TEST(MemoryStreamTest, ClearEmptiesTheStream) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  stream.WriteBuffer("d", 1);
  EXPECT_EQ(Contents(stream), "d");
}

}  // namespace
