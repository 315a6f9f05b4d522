// The band deflater's trial between zlib and libdeflate on a band compressed whole: which
// stream it keeps, and that the piece it writes inflates to the band.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "deflate/BandDeflater.h"

namespace {

constexpr size_t kBandBytes = size_t{256} << 10;

// Noise of small values, as a smooth photograph's filtered rows are, on whose first
// sixteenth zlib's filtered strategy wins by a third of a percent.
std::vector<uint8_t> SmallNoise() {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(kBandBytes);
  for (uint8_t& byte : bytes) {
    int value = 0;
    for (int i = 0; i < 4; ++i) value += static_cast<int>(random() % 8);
    byte = static_cast<uint8_t>(value - 14);
  }
  return bytes;
}

TBandDeflateSettings TrialSettings(double zlibMargin) {
  return {.Way = TBandDeflateWay::Trial,
          .Level = 6,
          .LibdeflateLevel = 7,
          .TrialDivisor = 16,
          .MinTrialBytes = 0,
          .ZlibMargin = zlibMargin};
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& piece, size_t rawBytes) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::vector<uint8_t> raw(rawBytes + 1);
  stream.next_in = const_cast<Bytef*>(piece.data());
  stream.avail_in = static_cast<uInt>(piece.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(raw.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  raw.resize(stream.total_out);
  inflateEnd(&stream);
  return raw;
}

TEST(BandDeflaterTrial, KeepsLibdeflateWhenZlibWinsByLessThanTheMargin) {
  const std::vector<uint8_t> band = SmallNoise();
  TBandDeflater probe(TrialSettings(0));
  ASSERT_EQ(probe.Init(), TDeflateError::None);
  const size_t trialBytes = probe.TrialBytes(band.size());
  ASSERT_EQ(trialBytes, band.size() / 16);
  // The libdeflate pieces a band that libdeflate wins is made of: the trial's, then the
  // rest's, which ends the stream.
  std::vector<uint8_t> byLibdeflate(probe.Bound(band.size()));
  const size_t head = probe.DeflateWithLibdeflate(band.data(), trialBytes, false,
                                                  byLibdeflate.data(), probe.Bound(trialBytes));
  ASSERT_GT(head, 0u);
  const size_t rest =
      probe.DeflateWithLibdeflate(band.data() + trialBytes, band.size() - trialBytes, true,
                                  byLibdeflate.data() + head, byLibdeflate.size() - head);
  ASSERT_GT(rest, 0u);
  byLibdeflate.resize(head + rest);
  std::vector<uint8_t> trialByZlib(probe.Bound(trialBytes));
  const size_t zlibHead =
      probe.DeflateWithZlib(band.data(), trialBytes, false, trialByZlib.data(), {});
  ASSERT_GT(zlibHead, 0u);
  ASSERT_TRUE(KeepsZlibStream(zlibHead, head, 0)) << zlibHead << " against " << head;
  ASSERT_FALSE(KeepsZlibStream(zlibHead, head, 0.0075)) << zlibHead << " against " << head;

  for (const double margin : {0.0, 0.0075}) {
    SCOPED_TRACE(testing::Message() << "margin " << margin);
    TBandDeflater deflater(TrialSettings(margin));
    ASSERT_EQ(deflater.Init(), TDeflateError::None);
    std::vector<uint8_t> piece(deflater.Bound(band.size()));
    piece.resize(deflater.Deflate(band.data(), band.size(), true, piece.data()));
    ASSERT_GT(piece.size(), 0u);
    EXPECT_EQ(Inflate(piece, band.size()), band);
    if (margin == 0) {
      // zlib's trial is the piece's start, and zlib goes on from it.
      EXPECT_NE(piece, byLibdeflate);
      ASSERT_GE(piece.size(), zlibHead);
      EXPECT_TRUE(std::equal(trialByZlib.begin(), trialByZlib.begin() + zlibHead, piece.begin()));
    } else {
      EXPECT_EQ(piece, byLibdeflate);
    }
  }
}

// Runs of 258 random bytes (zlib's longest match), each three times and each copy ended by
// a random byte, the second with one byte changed at 200: at the third, the nearer copy
// matches 200 bytes, the farther all.
std::vector<uint8_t> LongerMatchFarther() {
  std::mt19937 random(11);
  std::vector<uint8_t> bytes;
  while (bytes.size() + 3 * 259 <= kBandBytes / 4) {
    std::vector<uint8_t> run(258);
    for (uint8_t& byte : run) byte = static_cast<uint8_t>(random());
    for (int copy = 0; copy < 3; ++copy) {
      bytes.insert(bytes.end(), run.begin(), run.end());
      if (copy == 1) bytes[bytes.size() - run.size() + 200] ^= 0x55;
      bytes.push_back(static_cast<uint8_t>(random()));
    }
  }
  return bytes;
}

// The search set is kept for every band, though zlib's reset restores its level's own, and
// the longer search finds the farther match: fewer bytes, the same band back.
TEST(BandDeflaterSearch, EveryBandSearchesOnToTheLongestMatch) {
  const std::vector<uint8_t> band = LongerMatchFarther();
  for (const TBandDeflateWay way : {TBandDeflateWay::Zlib, TBandDeflateWay::ZlibOrRuns}) {
    SCOPED_TRACE(static_cast<int>(way));
    size_t bytes[2] = {};
    for (const int nice : {0, 258}) {
      TBandDeflater deflater(
          {.Way = way,
           .Level = 6,
           .TrialDivisor = 8,
           .ZlibSearch = {.GoodLength = 8, .MaxLazy = 8, .NiceLength = nice, .MaxChain = 128}});
      ASSERT_EQ(deflater.Init(), TDeflateError::None);
      std::vector<uint8_t> first;
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint8_t> piece(deflater.Bound(band.size()));
        piece.resize(deflater.Deflate(band.data(), band.size(), true, piece.data()));
        ASSERT_GT(piece.size(), 0u);
        EXPECT_EQ(Inflate(piece, band.size()), band);
        if (pass == 0) first = piece;
        EXPECT_EQ(piece, first) << "pass " << pass;
      }
      bytes[nice == 0 ? 0 : 1] = first.size();
    }
    EXPECT_LT(bytes[1], bytes[0]);
  }
}

}  // namespace
