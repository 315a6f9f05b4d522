// The PNG fuzzer's mutations: what each kind leaves valid, so that the decoder gets past
// the checksums, and what it changes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "png/decode/PngDecoder.h"
#include "tools/fuzz/PngChunkList.h"
#include "tools/fuzz/PngMutator.h"
#include "tools/fuzz/PngSeeds.h"

namespace {

// Stands in for libFuzzer's byte mutation: one byte changed, and one added while there
// is room, so that lengths change too.
size_t ChangeOneByte(uint8_t* data, size_t size, size_t maxSize) {
  if (size > 0) data[size / 2] ^= 0x5A;
  if (size < maxSize) data[size++] = 0xA5;
  return size;
}

constexpr size_t kMaxSize = 1 << 20;

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& input, unsigned seed) {
  std::vector<uint8_t> bytes = input;
  bytes.resize(kMaxSize);
  bytes.resize(MutatePng(bytes.data(), input.size(), kMaxSize, seed, ChangeOneByte));
  return bytes;
}

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Walks the chunks on its own: true when the file is the signature and whole chunks, each
// with the CRC of its type and data. The IDAT data is appended to idat.
bool ChunksAreWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& idat) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0)
    return false;
  size_t at = 8;
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return false;
    const uint32_t length = BigEndian(&bytes[at]);
    if (length > bytes.size() - at - 12) return false;
    const uint32_t type = BigEndian(&bytes[at + 4]);
    const uLong crc = crc32(0, &bytes[at + 4], length + 4);
    if (crc != BigEndian(&bytes[at + 8 + length])) return false;
    if (type == PngChunkType("IDAT")) {
      idat.insert(idat.end(), &bytes[at + 8], &bytes[at + 8] + length);
    }
    at += 12 + size_t{length};
  }
  return true;
}

// True when the stream inflates to its end, where zlib checks its Adler-32.
bool InflatesToItsEnd(const std::vector<uint8_t>& compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::vector<uint8_t> out(1 << 16);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// The first seeds (from 0 on) that pick the mutation.
std::vector<unsigned> SeedsFor(TPngMutation mutation, size_t count) {
  std::vector<unsigned> seeds;
  for (unsigned seed = 0; seeds.size() < count && seed < 1u << 16; ++seed) {
    if (ChoosePngMutation(seed) == mutation) seeds.push_back(seed);
  }
  EXPECT_EQ(seeds.size(), count) << "a mutation hardly ever picked";
  return seeds;
}

enum class TKeeps { ChunksAndImageData, Chunks, AHollowClaim, APrefix, NothingOfItsOwn };

struct TMutationCase {
  const char* Name;
  TPngMutation Mutation;
  TKeeps Keeps;
};

const TMutationCase kCases[] = {
    {"header", TPngMutation::Header, TKeeps::ChunksAndImageData},
    {"rows", TPngMutation::Rows, TKeeps::ChunksAndImageData},
    {"compression", TPngMutation::Compression, TKeeps::ChunksAndImageData},
    // These may move, repeat, drop or add an IDAT chunk: the image data is then damaged.
    {"chunk data", TPngMutation::ChunkData, TKeeps::Chunks},
    {"chunk order", TPngMutation::ChunkOrder, TKeeps::Chunks},
    {"new chunk", TPngMutation::NewChunk, TKeeps::Chunks},
    {"hollow", TPngMutation::Hollow, TKeeps::AHollowClaim},
    {"cut short", TPngMutation::CutShort, TKeeps::APrefix},
    {"stream end", TPngMutation::StreamEnd, TKeeps::Chunks},
    {"bytes", TPngMutation::Bytes, TKeeps::NothingOfItsOwn},
};

TEST(PngMutatorTest, EachMutationKeepsTheChecksumsItShouldAndChangesTheFile) {
  const std::vector<TPngSeed> seeds = MakePngSeeds();
  for (const TMutationCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    for (const unsigned seed : SeedsFor(c.Mutation, 12)) {
      for (const TPngSeed& input : seeds) {
        SCOPED_TRACE(input.Name + " seed " + std::to_string(seed));
        const std::vector<uint8_t> output = Mutate(input.Bytes, seed);
        std::vector<uint8_t> idat;
        switch (c.Keeps) {
          case TKeeps::ChunksAndImageData:
            ASSERT_TRUE(ChunksAreWhole(output, idat));
            EXPECT_TRUE(InflatesToItsEnd(idat));
            break;
          case TKeeps::Chunks:
            EXPECT_TRUE(ChunksAreWhole(output, idat));
            break;
          case TKeeps::AHollowClaim: {
            // Whole chunks claiming 2^27 pixels or more, with a thousandth of their pixel
            // data in image data, which the decoder must take for a picture to decode.
            ASSERT_TRUE(ChunksAreWhole(output, idat));
            const std::optional<TPngHeader> header = ReadPngHeader(*ReadPngChunks(output));
            ASSERT_TRUE(header);
            EXPECT_GE(uint64_t{header->Width} * header->Height, uint64_t{1} << 27);
            const uint64_t pixelBytes =
                uint64_t{header->Width} * header->Height * header->BitDepth / 8;
            EXPECT_GE(idat.size(), pixelBytes / 1032);
            EXPECT_FALSE(InflatesToItsEnd(idat));
            break;
          }
          case TKeeps::APrefix:
            ASSERT_LT(output.size(), input.Bytes.size());
            EXPECT_TRUE(std::equal(output.begin(), output.end(), input.Bytes.begin()));
            break;
          case TKeeps::NothingOfItsOwn: {
            std::vector<uint8_t> expected = input.Bytes;
            expected.resize(expected.size() + 1);
            expected.resize(ChangeOneByte(expected.data(), input.Bytes.size(), expected.size()));
            EXPECT_EQ(output, expected);
            break;
          }
        }
      }
    }
  }
}

TEST(PngMutatorTest, MutationsChangeTheFileMostOfTheTime) {
  // A mutation may undo itself now and then (a field set to the value it had, a chunk
  // swapped with itself), never most of the time.
  const std::vector<TPngSeed> seeds = MakePngSeeds();
  for (const TMutationCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    size_t changed = 0, tried = 0;
    for (const unsigned seed : SeedsFor(c.Mutation, 12)) {
      for (const TPngSeed& input : seeds) {
        changed += Mutate(input.Bytes, seed) != input.Bytes ? 1 : 0;
        ++tried;
      }
    }
    EXPECT_GT(changed * 4, tried * 3);
  }
}

TEST(PngMutatorTest, ANewHeaderMostlyGetsRowsThatFitItSoTheFileDecodes) {
  size_t resized = 0, decoded = 0;
  for (const TPngSeed& input : MakePngSeeds()) {
    for (const unsigned seed : SeedsFor(TPngMutation::Header, 40)) {
      const std::vector<uint8_t> output = Mutate(input.Bytes, seed);
      const std::optional<TPngHeader> header = ReadPngHeader(*ReadPngChunks(output));
      ASSERT_TRUE(header);
      const std::optional<size_t> rawBytes = PngRawBytes(*header, 1 << 18);
      if (!rawBytes || *rawBytes == 0 || header->Compression != 0 || header->Filter != 0 ||
          (header->Width == input.Header.Width && header->Height == input.Header.Height)) {
        continue;  // not a valid picture of another size
      }
      const std::vector<uint8_t> raw =
          InflateZlib(PngImageData(*ReadPngChunks(output)), *rawBytes + 1);
      if (raw.size() != *rawBytes) continue;
      ++resized;
      TPngRaster image;
      if (DecodePng(output, image) == TPngError::None &&
          image.Width() == static_cast<int>(header->Width) &&
          image.Height() == static_cast<int>(header->Height)) {
        ++decoded;
      }
    }
  }
  EXPECT_GT(resized, 0u);
  EXPECT_EQ(decoded, resized);
}

TEST(PngMutatorTest, CrossOverMakesAFileOfBothInputsChunksWithTheirChecksums) {
  const std::vector<TPngSeed> seeds = MakePngSeeds();
  std::vector<uint8_t> out(kMaxSize);
  for (unsigned seed = 0; seed < 64; ++seed) {
    const TPngSeed& first = seeds[seed % seeds.size()];
    const TPngSeed& second = seeds[(seed * 7 + 3) % seeds.size()];
    SCOPED_TRACE(first.Name + " with " + second.Name);
    const size_t size = CrossOverPng(first.Bytes.data(), first.Bytes.size(), second.Bytes.data(),
                                     second.Bytes.size(), out.data(), out.size(), seed);
    const std::optional<TPngChunkList> a = ReadPngChunks(first.Bytes);
    const std::optional<TPngChunkList> b = ReadPngChunks(second.Bytes);
    const std::optional<TPngChunkList> result =
        ReadPngChunks(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(size)));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->Tail.empty());
    for (const TPngChunkCopy& chunk : result->Chunks) {
      const auto same = [&](const TPngChunkCopy& other) {
        return other.Type == chunk.Type && other.Data == chunk.Data;
      };
      EXPECT_TRUE(std::any_of(a->Chunks.begin(), a->Chunks.end(), same) ||
                  std::any_of(b->Chunks.begin(), b->Chunks.end(), same));
    }
  }
  const uint8_t notAPng[] = {1, 2, 3};
  EXPECT_EQ(CrossOverPng(notAPng, sizeof notAPng, seeds[0].Bytes.data(), seeds[0].Bytes.size(),
                         out.data(), out.size(), 1),
            0u);
}

}  // namespace
