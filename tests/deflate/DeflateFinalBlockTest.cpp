// The search for a deflate stream's final block, against zlib's inflate stopped at each
// block on streams of every kind of block from libdeflate and zlib, and on broken ones.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "deflate/DeflateFinalBlock.h"
#include "deflate/DeflateOwners.h"

namespace {

// What zlib's inflate says: the bit where the final block starts and where it ends, or
// nullopt when it does not inflate the stream to the end of that block.
std::optional<TDeflateFinalBlock> FinalBlockByZlib(const std::vector<uint8_t>& stream) {
  TZlibInflateStream inflater;
  EXPECT_EQ(inflater.Init(-MAX_WBITS), Z_OK);
  std::vector<uint8_t> scratch(size_t{1} << 16);
  inflater->next_in = const_cast<Bytef*>(stream.data());
  inflater->avail_in = static_cast<uInt>(stream.size());
  TDeflateFinalBlock block;
  for (;;) {
    inflater->next_out = scratch.data();
    inflater->avail_out = static_cast<uInt>(scratch.size());
    const int result = inflate(inflater.Get(), Z_BLOCK);
    if (result != Z_OK && result != Z_BUF_ERROR) return std::nullopt;
    const int state = inflater->data_type;
    if ((state & 128) != 0) {
      const size_t bit = (stream.size() - inflater->avail_in) * 8 - static_cast<size_t>(state & 7);
      if ((state & 64) != 0) {
        block.EndBit = bit;
        return block;
      }
      block.HeaderBit = bit;
    } else if (result == Z_BUF_ERROR || (inflater->avail_in == 0 && inflater->avail_out != 0)) {
      return std::nullopt;
    }
  }
}

std::vector<uint8_t> ByLibdeflate(const std::vector<uint8_t>& input, int level) {
  TLibdeflateCompressor compressor = MakeLibdeflateCompressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), input.size()));
  out.resize(libdeflate_deflate_compress(compressor.get(), input.data(), input.size(), out.data(),
                                         out.size()));
  return out;
}

// zlib at level, by strategy, with a full flush every flushEvery bytes (0: none), which
// puts an empty stored block after each.
std::vector<uint8_t> ByZlib(const std::vector<uint8_t>& input, int level, int strategy,
                            size_t flushEvery) {
  TZlibDeflateStream deflater;
  EXPECT_EQ(deflater.Init(level, -MAX_WBITS, 9, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(deflater.Get(), input.size()) + input.size() / 8 + 64);
  deflater->next_out = out.data();
  deflater->avail_out = static_cast<uInt>(out.size());
  size_t done = 0;
  do {
    const size_t piece =
        flushEvery == 0 ? input.size() - done : std::min(flushEvery, input.size() - done);
    deflater->next_in = const_cast<Bytef*>(input.data() + done);
    deflater->avail_in = static_cast<uInt>(piece);
    done += piece;
    const bool last = done == input.size();
    EXPECT_EQ(deflate(deflater.Get(), last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
  } while (done < input.size());
  out.resize(deflater->total_out);
  return out;
}

// Inputs that make every kind of block: nothing, a byte, noise (stored blocks), text and
// small noise (dynamic), runs (long matches, far distances), and a mix of them.
std::vector<std::vector<uint8_t>> Inputs() {
  std::mt19937 random(11);
  std::vector<std::vector<uint8_t>> inputs = {{}, {'a'}};
  std::vector<uint8_t> noise(300000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  inputs.push_back(noise);
  std::vector<uint8_t> small(700000);
  for (uint8_t& byte : small) byte = static_cast<uint8_t>(random() % 8 + random() % 8);
  inputs.push_back(small);
  std::string text;
  while (text.size() < 200000) {
    text += "the band deflater reopens the final block of piece " +
            std::to_string(random() % 1000) + "; ";
  }
  inputs.emplace_back(text.begin(), text.end());
  std::vector<uint8_t> runs(500000, 7);
  for (size_t i = 0; i < runs.size(); i += 40000 + random() % 5000) runs[i] = 9;
  inputs.push_back(runs);
  std::vector<uint8_t> mix;
  for (const auto& input : inputs)
    mix.insert(mix.end(), input.begin(), input.begin() + input.size() / 3);
  inputs.push_back(mix);
  return inputs;
}

void ExpectAsZlib(const std::vector<uint8_t>& stream) {
  const std::optional<TDeflateFinalBlock> expected = FinalBlockByZlib(stream);
  const std::optional<TDeflateFinalBlock> found = FindDeflateFinalBlock(stream);
  ASSERT_EQ(found.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(found->HeaderBit, expected->HeaderBit);
  EXPECT_EQ(found->EndBit, expected->EndBit);
}

TEST(DeflateFinalBlock, IsWhereZlibFindsItInStreamsOfEveryKindOfBlock) {
  for (const std::vector<uint8_t>& input : Inputs()) {
    for (const int level : {0, 1, 6, 7, 12}) {
      SCOPED_TRACE(testing::Message() << input.size() << " bytes, libdeflate " << level);
      ExpectAsZlib(ByLibdeflate(input, level));
    }
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
      SCOPED_TRACE(testing::Message() << input.size() << " bytes, zlib strategy " << strategy);
      ExpectAsZlib(ByZlib(input, 6, strategy, 0));
      ExpectAsZlib(ByZlib(input, 1, strategy, 50000));
    }
  }
  // The final block of a stream of several is not at its start.
  const std::vector<uint8_t> stream = ByLibdeflate(Inputs().back(), 7);
  const std::optional<TDeflateFinalBlock> found = FindDeflateFinalBlock(stream);
  ASSERT_TRUE(found.has_value());
  EXPECT_GT(found->HeaderBit, 0u);
  EXPECT_LE(found->EndBit, stream.size() * 8);
  EXPECT_GT(found->EndBit, stream.size() * 8 - 8);
}

TEST(DeflateFinalBlock, IsNotFoundInAStreamCutShortOrBroken) {
  std::mt19937 random(5);
  for (const std::vector<uint8_t>& input : Inputs()) {
    if (input.size() < 2) continue;
    for (const int level : {0, 6}) {
      const std::vector<uint8_t> whole = ByLibdeflate(input, level);
      SCOPED_TRACE(testing::Message() << input.size() << " bytes, libdeflate " << level);
      // Cut anywhere, the stream no longer ends.
      for (const size_t cut : {size_t{0}, size_t{1}, whole.size() / 2, whole.size() - 1}) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        EXPECT_FALSE(FindDeflateFinalBlock(part).has_value()) << "cut at " << cut;
        ExpectAsZlib(part);
      }
      // Bits flipped here and there: wherever zlib still finds the end, so does the search.
      for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> broken = whole;
        broken[random() % std::min<size_t>(broken.size(), 400)] ^=
            static_cast<uint8_t>(1u << (random() % 8));
        const std::optional<TDeflateFinalBlock> expected = FinalBlockByZlib(broken);
        const std::optional<TDeflateFinalBlock> found = FindDeflateFinalBlock(broken);
        if (expected) {
          ASSERT_TRUE(found.has_value());
          EXPECT_EQ(found->HeaderBit, expected->HeaderBit);
          EXPECT_EQ(found->EndBit, expected->EndBit);
        }
        if (found) {
          EXPECT_LE(found->EndBit, broken.size() * 8);
        }
      }
    }
  }
  // Block type 3 does not exist; a stored block's length must match its complement.
  EXPECT_FALSE(FindDeflateFinalBlock(std::vector<uint8_t>{0x07, 0x00}).has_value());
  EXPECT_FALSE(
      FindDeflateFinalBlock(std::vector<uint8_t>{0x01, 0x01, 0x00, 0xFF, 0xFF, 'x'}).has_value());
  const std::optional<TDeflateFinalBlock> stored =
      FindDeflateFinalBlock(std::vector<uint8_t>{0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'});
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->HeaderBit, 0u);
  EXPECT_EQ(stored->EndBit, 6u * 8);
}

}  // namespace
