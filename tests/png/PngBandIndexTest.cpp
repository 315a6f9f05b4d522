// The band index that the encoder writes, checked from the outside: the file's chunks
// parsed, each band inflated from its offset alone and unfiltered on its own.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png/encode/PngEncoder.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/BandedPngWriter.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestPngFiles.h"
#include "tests/support/TestRowFilters.h"

namespace {

class PngBandIndexTest : public ::testing::Test {};

struct TChunk {
  std::string Type;
  std::vector<uint8_t> Data;
};

// Every chunk after the signature, each CRC checked.
std::vector<TChunk> ParseChunks(const std::vector<uint8_t>& png) {
  std::vector<TChunk> chunks;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndian32(png, at);
    if (at + 12 + length > png.size()) {
      ADD_FAILURE() << "chunk at " << at << " runs past the end";
      break;
    }
    TChunk chunk{std::string(png.begin() + at + 4, png.begin() + at + 8),
                 std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)};
    EXPECT_EQ(crc32(0, png.data() + at + 4, 4 + length), BigEndian32(png, at + 8 + length))
        << chunk.Type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

struct TBandIndex {
  std::vector<uint32_t> Offsets;
  std::vector<uint32_t> FirstRows;
  uint32_t StreamBytes = 0;
};

// Undoes one filtered row (type byte first) into R,G,B,A pixels; above is the unfiltered
// row above, all zero for a band's first row.
void Unfilter(const uint8_t* filtered, const uint8_t* above, size_t n, uint8_t* out) {
  const uint8_t type = filtered[0];
  ASSERT_LE(type, 4) << "no such filter type";
  for (size_t i = 0; i < n; ++i) {
    const int left = i >= 4 ? out[i - 4] : 0;
    const int upperLeft = i >= 4 ? above[i - 4] : 0;
    const int predicted = type == 0   ? 0
                          : type == 1 ? left
                          : type == 2 ? above[i]
                          : type == 3 ? (left + above[i]) / 2
                                      : TestPaethPredictor(left, above[i], upperLeft);
    out[i] = static_cast<uint8_t>(filtered[1 + i] + predicted);
  }
}

// Raw-inflates count bytes at data, expecting exactly expectedBytes out; last: the
// bytes end the deflate stream with its final block.
std::vector<uint8_t> InflateBand(const uint8_t* data, size_t count, size_t expectedBytes,
                                 bool last) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::vector<uint8_t> out(expectedBytes + 1);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(count);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_SYNC_FLUSH);
  EXPECT_EQ(result, last ? Z_STREAM_END : Z_OK);
  EXPECT_EQ(stream.avail_in, 0u) << "the band's bytes are not all deflate data of the band";
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  EXPECT_EQ(out.size(), expectedBytes);
  return out;
}

// Checks the whole contract of the index on one file and returns the bands' row counts.
void ExpectIndexedBands(const std::vector<uint8_t>& png, int width, int height,
                        const std::vector<uint8_t>& bgra, size_t& bandsSeen) {
  const std::vector<TChunk> chunks = ParseChunks(png);
  ASSERT_GE(chunks.size(), 4u);
  // IHDR, the IDATs in one run, then the index, then IEND.
  size_t chunk = 1;
  std::vector<uint8_t> stream;
  while (chunk < chunks.size() && chunks[chunk].Type == "IDAT") {
    stream.insert(stream.end(), chunks[chunk].Data.begin(), chunks[chunk].Data.end());
    ++chunk;
  }
  ASSERT_EQ(chunk + 2, chunks.size());
  ASSERT_EQ(chunks[chunk].Type, "piNX");
  ASSERT_EQ(chunks[chunk + 1].Type, "IEND");
  // Ancillary, private, reserved bit clear, unsafe to copy.
  EXPECT_TRUE(chunks[chunk].Type[0] & 0x20);
  EXPECT_TRUE(chunks[chunk].Type[1] & 0x20);
  EXPECT_FALSE(chunks[chunk].Type[2] & 0x20);
  EXPECT_FALSE(chunks[chunk].Type[3] & 0x20);

  const std::vector<uint8_t>& data = chunks[chunk].Data;
  ASSERT_GE(data.size(), 16u);
  TBandIndex index;
  const uint32_t count = BigEndian32(data, 0);
  ASSERT_GE(count, 1u);
  ASSERT_EQ(data.size(), 4 + 8 * size_t{count} + 4);
  for (uint32_t band = 0; band < count; ++band) {
    index.Offsets.push_back(BigEndian32(data, 4 + 8 * size_t{band}));
    index.FirstRows.push_back(BigEndian32(data, 8 + 8 * size_t{band}));
  }
  index.StreamBytes = BigEndian32(data, data.size() - 4);
  ASSERT_EQ(index.StreamBytes, stream.size());
  EXPECT_EQ(index.Offsets[0], 2u);
  EXPECT_EQ(index.FirstRows[0], 0u);
  index.Offsets.push_back(index.StreamBytes - 4);  // where the Adler-32 starts
  index.FirstRows.push_back(static_cast<uint32_t>(height));
  for (uint32_t band = 0; band < count; ++band) {
    ASSERT_LT(index.Offsets[band], index.Offsets[band + 1]);
    ASSERT_LT(index.FirstRows[band], index.FirstRows[band + 1]);
  }

  const size_t rowBytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> rgba(bgra);
  for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  uLong adler = adler32(0, nullptr, 0);
  for (uint32_t band = 0; band < count; ++band) {
    SCOPED_TRACE("band " + std::to_string(band));
    const size_t rows = index.FirstRows[band + 1] - index.FirstRows[band];
    // Each band from its own offset, with nothing of the bands before it.
    const std::vector<uint8_t> filtered = InflateBand(stream.data() + index.Offsets[band],
                                                      index.Offsets[band + 1] - index.Offsets[band],
                                                      rows * (1 + rowBytes), band + 1 == count);
    ASSERT_EQ(filtered.size(), rows * (1 + rowBytes));
    adler = adler32(adler, filtered.data(), static_cast<uInt>(filtered.size()));
    EXPECT_LE(filtered[0], 1) << "the band's first row reads the row above";
    std::vector<uint8_t> above(rowBytes, 0);
    std::vector<uint8_t> row(rowBytes);
    for (size_t y = 0; y < rows; ++y) {
      Unfilter(filtered.data() + y * (1 + rowBytes), above.data(), rowBytes, row.data());
      const size_t pictureRow = index.FirstRows[band] + y;
      ASSERT_TRUE(std::equal(row.begin(), row.end(), rgba.begin() + pictureRow * rowBytes))
          << "row " << pictureRow;
      above = row;
    }
    if (band > 0) {
      // A band starts right after an empty stored block, as a flush leaves it.
      const uint8_t* flush = stream.data() + index.Offsets[band] - 4;
      EXPECT_EQ(std::memcmp(flush, "\x00\x00\xFF\xFF", 4), 0);
    }
  }
  EXPECT_EQ(BigEndian32(stream, stream.size() - 4), adler);
  bandsSeen = count;
}

std::vector<uint8_t> Encode(const TPngPixels& picture, const TPngEncoderSettings& settings) {
  std::vector<uint8_t> bytes;
  TPngVectorSink sink(bytes);
  EXPECT_EQ(EncodePng(picture, sink, settings), TPngError::None);
  return bytes;
}

const TPngCompression kDeflaters[] = {
    {TPngFilter::Entropy, TBandDeflateWay::Zlib, 6},
    {TPngFilter::Entropy, TBandDeflateWay::ZlibOrRuns, 6},
    {TPngFilter::Adaptive, TBandDeflateWay::Libdeflate, 7},
    {TPngFilter::Paeth, TBandDeflateWay::Libdeflate, 12},
    {TPngFilter::Up, TBandDeflateWay::Trial, 6, 10},
    // Trials that zlib wins (libdeflate level 0 stores) and that libdeflate wins.
    {TPngFilter::Sub, TBandDeflateWay::Trial, 9, 0},
    {TPngFilter::Paeth, TBandDeflateWay::Trial, 1, 12},
};

// Noise with a flat part and transparent spans, so that the bands differ.
std::vector<uint8_t> MixedPixels(int width, int height) {
  std::vector<uint8_t> pixels = PatternPixels(width, height);
  for (int y = height / 3; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      const bool clear = x < width / 4;
      p[0] = clear ? 0 : 40;
      p[1] = clear ? 0 : static_cast<uint8_t>(x);
      p[2] = clear ? 0 : 200;
      p[3] = clear ? 0 : 255;
    }
  }
  return pixels;
}

TEST_F(PngBandIndexTest, EveryBandInflatesAndUnfiltersOnItsOwn) {
  const int width = 97;
  const int height = 61;
  const std::vector<uint8_t> pixels = MixedPixels(width, height);
  const TPngPixels picture(pixels.data(), width, height);
  for (const TPngCompression& compression : kDeflaters) {
    // Bands of one row, of a few rows (the last one shorter), and a single band.
    for (const size_t bandBytes : {size_t{1}, size_t{7 * 389}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "deflater " << static_cast<int>(compression.Deflater)
                                      << " level " << compression.Level << " band " << bandBytes);
      TPngEncoderSettings settings = kPngEncoderSettings;
      settings.WholeStream.MaxBytes = 0;  // the bands are what this test is about
      settings.Choice.Photo = compression;
      settings.Choice.Photo.BandBytes = bandBytes;
      settings.Choice.ArtworkBelowRatio = 0;
      settings.Threads.Count = 3;
      const std::vector<uint8_t> png = Encode(picture, settings);
      size_t bands = 0;
      ExpectIndexedBands(png, width, height, pixels, bands);
      EXPECT_EQ(bands, bandBytes == 1 ? size_t{height} : bandBytes < 10000 ? 9u : 1u);
      TRgbaImage read;
      ASSERT_TRUE(ReadRgbaPngWithLibpng(png, read));
    }
  }
}

TEST_F(PngBandIndexTest, BandsCompressedOnSeveralThreadsGiveTheFileOfOneThread) {
  const int width = 300;
  const int height = 200;
  const std::vector<uint8_t> pixels = MixedPixels(width, height);
  const TPngPixels picture(pixels.data(), width, height);
  // Bands of 10 rows, and of 81 rows, long enough for a trial on their first part.
  const struct {
    size_t BandBytes;
    size_t Bands;
  } bandings[] = {{12 * 1024, 20}, {96 * 1024, 3}};
  for (const TPngCompression& compression : kDeflaters) {
    for (const auto banding : bandings) {
      SCOPED_TRACE(testing::Message()
                   << "deflater " << static_cast<int>(compression.Deflater) << " level "
                   << compression.Level << " band " << banding.BandBytes);
      TPngEncoderSettings settings = kPngEncoderSettings;
      settings.WholeStream.MaxBytes = 0;  // the bands are what this test is about
      settings.Choice.Photo = compression;
      settings.Choice.Photo.BandBytes = banding.BandBytes;
      settings.Choice.ArtworkBelowRatio = 0;
      settings.Threads.Count = 1;
      const std::vector<uint8_t> alone = Encode(picture, settings);
      size_t bands = 0;
      ExpectIndexedBands(alone, width, height, pixels, bands);
      EXPECT_EQ(bands, banding.Bands);
      for (const unsigned threads : {2u, 5u, 16u}) {
        settings.Threads.Count = threads;
        EXPECT_EQ(Encode(picture, settings), alone) << threads << " threads";
      }
    }
  }
}

size_t CountImageDataChunks(const std::vector<uint8_t>& png) {
  const std::vector<TChunk> chunks = ParseChunks(png);
  return static_cast<size_t>(std::count_if(
      chunks.begin(), chunks.end(), [](const TChunk& chunk) { return chunk.Type == "IDAT"; }));
}

// Bands compressed in parts: a later part's rows refer to the rows above and its zlib data
// to the band's bytes before it, so each band must still inflate from its own offset alone
// into exactly its rows, read back through libpng, and be the same on any thread count.
TEST_F(PngBandIndexTest, BandsCompressedInPartsStillInflateOnTheirOwn) {
  const int width = 300;
  const int height = 200;  // rows of 1201 bytes
  const std::vector<uint8_t> pixels = MixedPixels(width, height);
  const TPngPixels picture(pixels.data(), width, height);
  const struct {
    size_t BandBytes;
    size_t PartBytes;
    int ParallelParts;
    size_t Bands;
    size_t Parts;  // IDAT chunks when every part has bytes of its own
  } cuts[] = {
      // Bands of 10 rows in parts of 4, 4 and 2 rows.
      {12 * 1024, 3 * 1024, 64, 20, 60},
      // Three bands of 81, 81 and 38 rows, in parts of 27 rows.
      {96 * 1024, 24 * 1024, 16, 3, 8},
      // One band of the whole picture in seven parts.
      {size_t{1} << 20, 32 * 1024, 16, 1, 7},
      // Bands enough for the threads: no parts.
      {12 * 1024, 3 * 1024, 20, 20, 20},
  };
  for (const TPngCompression& compression : kDeflaters) {
    for (const auto cut : cuts) {
      SCOPED_TRACE(testing::Message()
                   << "deflater " << static_cast<int>(compression.Deflater) << " level "
                   << compression.Level << " band " << cut.BandBytes << " part " << cut.PartBytes
                   << " parallel " << cut.ParallelParts);
      TPngEncoderSettings settings = kPngEncoderSettings;
      settings.WholeStream.MaxBytes = 0;  // the bands are what this test is about
      settings.Choice.Photo = compression;
      settings.Choice.Photo.BandBytes = cut.BandBytes;
      settings.Choice.Photo.PartBytes = cut.PartBytes;
      settings.Choice.ParallelParts = cut.ParallelParts;
      settings.Choice.ArtworkBelowRatio = 0;
      settings.Threads.Count = 1;
      const std::vector<uint8_t> alone = Encode(picture, settings);
      size_t bands = 0;
      ExpectIndexedBands(alone, width, height, pixels, bands);
      EXPECT_EQ(bands, cut.Bands);
      const size_t chunks = CountImageDataChunks(alone);
      // A band that libdeflate wins in a trial is compressed whole by its first part.
      if (compression.Deflater == TBandDeflateWay::Trial) {
        EXPECT_GE(chunks, cut.Bands);
        EXPECT_LE(chunks, cut.Parts);
      } else {
        EXPECT_EQ(chunks, cut.Parts);
      }
      TRgbaImage read;
      ASSERT_TRUE(ReadRgbaPngWithLibpng(alone, read));
      for (const unsigned threads : {2u, 5u, 16u}) {
        settings.Threads.Count = threads;
        EXPECT_EQ(Encode(picture, settings), alone) << threads << " threads";
      }
    }
  }
}

// A band that libdeflate wins, cut into runs of parts by FreshPartBytes as a photograph's
// bands are: each run is compressed by its first part from an empty window, the run's
// other parts are empty, and the band still inflates from its offset alone into exactly
// its rows, the same on any thread count.
TEST_F(PngBandIndexTest, ABandLibdeflateWinsIsCompressedInRunsOfParts) {
  const int width = 300;
  const int height = 200;  // rows of 1201 bytes
  const std::vector<uint8_t> pixels = PatternPixels(width, height);
  const TPngPixels picture(pixels.data(), width, height);
  TPngEncoderSettings settings = kPngEncoderSettings;
  settings.WholeStream.MaxBytes = 0;  // the bands are what this test is about
  // zlib's fastest against libdeflate's strongest on noise: libdeflate wins the trial.
  settings.Choice.Photo = {TPngFilter::Paeth, TBandDeflateWay::Trial, 1, 12};
  // One band of the whole picture in seven parts of 29 rows; runs of 64 KiB are three
  // parts of it (67 rows at least), so the band is compressed in runs of 3, 3 and 1 parts.
  settings.Choice.Photo.BandBytes = size_t{1} << 20;
  settings.Choice.Photo.PartBytes = 32 * 1024;
  settings.Choice.Photo.FreshPartBytes = 64 * 1024;
  settings.Choice.ParallelParts = 16;
  settings.Choice.ArtworkBelowRatio = 0;
  settings.Choice.SubBelowRatio = 0;
  settings.Choice.DeepBelowRatio = 0;
  settings.Threads.Count = 1;
  const std::vector<uint8_t> alone = Encode(picture, settings);
  size_t bands = 0;
  ExpectIndexedBands(alone, width, height, pixels, bands);
  EXPECT_EQ(bands, 1u);
  EXPECT_EQ(CountImageDataChunks(alone), 3u);
  TRgbaImage read;
  ASSERT_TRUE(ReadRgbaPngWithLibpng(alone, read));
  EXPECT_TRUE(SwappedRedAndBlue(read.Rgba) == pixels);
  for (const unsigned threads : {2u, 5u, 16u}) {
    settings.Threads.Count = threads;
    EXPECT_EQ(Encode(picture, settings), alone) << threads << " threads";
  }
  // Without FreshPartBytes the band that libdeflate wins is one run, one chunk.
  settings.Choice.Photo.FreshPartBytes = 0;
  EXPECT_EQ(CountImageDataChunks(Encode(picture, settings)), 1u);
}

// A drawing mostly of one colour is cut into bands of FlatBandBytes, whose starts would
// otherwise weigh against its few bytes; a flat drawing of more detail keeps the artwork's
// bands. Both read back exactly, band by band.
TEST_F(PngBandIndexTest, ADrawingOfOneColourIsCutIntoLargeBands) {
  const int width = 1024;
  const int height = 1024;  // 4 MiB of rows: 5 bands of 255 rows of 1 MiB, or 1 of 16 MiB
  std::vector<uint8_t> flat(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; y += 97) flat[(static_cast<size_t>(y) * width + y) * 4 + 3] = 255;
  std::vector<uint8_t> stripes = flat;
  for (size_t i = 0; i < stripes.size(); i += 4) {
    const size_t x = (i / 4) % static_cast<size_t>(width);
    const size_t y = (i / 4) / static_cast<size_t>(width);
    stripes[i] = static_cast<uint8_t>((x / 7 + y / 5) * 40);
    stripes[i + 3] = 255;
  }
  for (const auto& [pixels, bands] :
       {std::pair{&flat, size_t{1}}, std::pair{&stripes, size_t{5}}}) {
    SCOPED_TRACE(bands);
    // Bands for one thread: else a picture this small keeps as many as ParallelParts.
    TPngEncoderSettings settings = kPngEncoderSettings;
    settings.Choice.ParallelParts = 1;
    const std::vector<uint8_t> png = Encode(TPngPixels(pixels->data(), width, height), settings);
    size_t seen = 0;
    ExpectIndexedBands(png, width, height, *pixels, seen);
    EXPECT_EQ(seen, bands);
  }
}

}  // namespace
