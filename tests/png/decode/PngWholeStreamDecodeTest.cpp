/*
 * Checks the decoder that inflates a PNG's image data as a whole stream against libpng, which
 * serves as the reference throughout. The helpers build files by hand: made-up filtered rows are
 * compressed by zlib, wrapped into a PNG and, where a case needs it, given an extra chunk. Most
 * tests pass such a file to a comparison that decodes it through the general entry point and
 * through libpng, demands equal status and pixels, and then asks the whole-stream decoder directly
 * whether it takes the file. The last two tests call that decoder with an explicit thread count,
 * to compare one thread with four and to cancel a decode under way.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "png/PngFormat.h"
#include "png/decode/PngDecoder.h"
#include "png/decode/PngSurvey.h"
#include "png/decode/PngWholeStreamDecoder.h"
#include "system/Progress.h"
#include "system/SpeedPolicy.h"
#include "tests/support/HandMadePng.h"

namespace {

// Thirteen pixels at 1, 2 or 4 bits end partway through a byte, and twenty rows take each of the
// five filters four times.
constexpr uint32_t kWidth = 13;
constexpr uint32_t kHeight = 20;

// Filtered rows of a picture with smooth and noisy parts, row y by filter (first + y) % 5,
// so that the first row takes each filter in turn; lastFilter, when not -1, replaces the
// last row's filter type.
std::vector<uint8_t> FilteredRows(int channels, int first, int lastFilter = -1) {
  // A row is its filter type byte and then its pixels: 40 bytes for RGB, 53 for RGBA. The bytes
  // after the type are written as already filtered, so no filter is run here; whatever they hold,
  // undoing the filter gives some valid picture.
  const size_t rowBytes = 1 + size_t{kWidth} * channels;
  std::vector<uint8_t> rows(rowBytes * kHeight);
  uint32_t state = 7;
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = rows.data() + y * rowBytes;
    row[0] = static_cast<uint8_t>((first + static_cast<int>(y)) % 5);
    for (size_t i = 1; i < rowBytes; ++i) {
      state = state * 1103515245u + 12345u;
      // The noise is the top byte of the generator's state, since the low bits of such a generator
      // repeat after a few steps. The other bytes rise by one along the row and from row to row,
      // wrapping at 256.
      row[i] = static_cast<uint8_t>(i % 3 == 0 ? state >> 24 : i + y);
    }
  }
  // Only the type byte changes, so a type of 5 leaves the nineteen rows before it valid and the
  // fault shows at the very end of the picture.
  if (lastFilter >= 0) rows[rowBytes * (kHeight - 1)] = static_cast<uint8_t>(lastFilter);
  return rows;
}

// One complete zlib stream of the bytes, made in a single call. The window size, from 9 to 15
// bits, is written into the stream's header, so a decoder can read there how far back matches may
// reach.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound depends on the window and memory level, so it is asked for after the stream is set
  // up. With that much room, one deflate call with Z_FINISH must reach the end of the stream.
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(raw.size())));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The bound is an upper limit; what was not written has to go, or the file would carry bytes
  // after the stream's end.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The file with a chunk of the given type and data put in before its first IDAT.
std::vector<uint8_t> WithChunkBeforeData(std::vector<uint8_t> file, const char* type,
                                         std::vector<uint8_t> data) {
  // Length, type and CRC take four bytes each around the data. The length counts the data alone,
  // while the CRC covers the type and the data but not the length.
  std::vector<uint8_t> chunk(12 + data.size());
  PutBigEndian32(chunk.data(), static_cast<uint32_t>(data.size()));
  std::memcpy(chunk.data() + 4, type, 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  PutBigEndian32(chunk.data() + 8 + data.size(), PngCrc({chunk.data() + 4, 4 + data.size()}));
  // The signature's 8 bytes and IHDR's 25 end at 33, so the chunk lands straight after IHDR. Of
  // two nested calls, the outer one's chunk therefore comes first in the file: tRNS put in by the
  // inner call and PLTE by the outer one stand in the order PLTE, tRNS.
  file.insert(file.begin() + 33, chunk.begin(), chunk.end());
  return file;
}

// What a decode gave, in a form that compares whole: its status, and the pixel bytes, left empty
// when there is no image.
struct TOutcome {
  TPngError Status = TPngError::Malformed;
  std::vector<uint8_t> Pixels;
};

// The raster is taken by reference and read only in the body. A caller can thus pass the decode
// call and the raster it fills as the two arguments of one call, in whatever order they are
// evaluated.
TOutcome Outcome(TPngError status, const TPngRaster& image) {
  TOutcome outcome{status, {}};
  if (image.HasImage()) outcome.Pixels.assign(image.Row(0), image.Row(0) + image.Bytes());
  return outcome;
}

// Decodes the file both ways and says whether the whole-stream path took it.
bool ExpectSameAsLibpng(const std::vector<uint8_t>& file) {
  TPngRaster ours;
  TPngRaster libpng;
  // Neither result is expected to be a success: a file both refuse passes too, as long as the
  // status is the same and both or neither leave pixels.
  const TOutcome fast = Outcome(DecodePng(file, ours), ours);
  const TOutcome reference = Outcome(DecodePngWithLibpng(file, libpng), libpng);
  EXPECT_EQ(fast.Status, reference.Status);
  EXPECT_EQ(fast.Pixels, reference.Pixels);
  TPngSurvey survey;
  TPngRaster direct;
  // The general entry point does not tell which way it went, so the whole-stream decoder is run
  // again on its own, and only after a survey that found no error. A refusal must leave its raster
  // without an image.
  const bool taken =
      SurveyPng(file, survey) == TPngError::None && DecodeWholeStreamPng(file, survey, direct);
  EXPECT_EQ(taken, direct.HasImage());
  return taken;
}

TEST(PngWholeStreamDecodeTest, RgbAndRgbaFilesOfEveryFilterDecodeAsLibpngDecodesThem) {
  for (const int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const THandMadePngHeader header{kWidth, kHeight, 8, static_cast<uint8_t>(colorType), false};
    for (int first = 0; first < 5; ++first) {
      // The larger size holds the stream in one IDAT chunk; the smaller cuts it into many, so that
      // codes and matches run across chunk borders.
      for (const size_t idatBytes : {size_t{65536}, size_t{10}}) {
        SCOPED_TRACE("colour type " + std::to_string(colorType) + ", first filter " +
                     std::to_string(first) + ", IDAT of " + std::to_string(idatBytes));
        const std::vector<uint8_t> rows = FilteredRows(channels, first);
        // A window smaller than the rows is left to libpng, which refuses distances past it.
        for (const int windowBits : {15, 9}) {
          const bool taken =
              ExpectSameAsLibpng(PngAroundStream(header, Compress(rows, windowBits), idatBytes));
          // A 9-bit window is 512 bytes, while the rows come to 800 for RGB and 1060 for RGBA. At
          // the sizes used here the file must be taken with 15 bits and left with 9.
          EXPECT_EQ(taken, windowBits == 15 || rows.size() <= (size_t{1} << windowBits));
        }
        const std::vector<uint8_t> plain = PngAroundStream(header, Compress(rows, 15), idatBytes);
        // A well-formed text chunk, keyword "a" and text "b", is ancillary and must not keep the
        // file from the whole-stream path.
        EXPECT_TRUE(ExpectSameAsLibpng(WithChunkBeforeData(plain, "tEXt", {'a', 0, 'b'})));
      }
    }
  }
}

// Whether the whole-stream path takes these files is not asserted; what counts is that the caller
// sees libpng's status and pixels.
TEST(PngWholeStreamDecodeTest, FilesItDoubtsGetLibpngsAnswer) {
  const THandMadePngHeader header{kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, false};
  const std::vector<uint8_t> rows = FilteredRows(4, 1);
  const std::vector<uint8_t> stream = Compress(rows, 15);
  std::vector<uint8_t> wrongAdler = stream;
  // A zlib stream ends with its four-byte Adler-32, so flipping a bit of the last byte spoils the
  // checksum and leaves the compressed data intact.
  wrongAdler.back() ^= 1;
  // Six bytes take the whole checksum and the last two bytes of the compressed data.
  std::vector<uint8_t> cutShort(stream.begin(), stream.end() - 6);
  std::vector<uint8_t> extraAfterEnd = stream;
  extraAfterEnd.insert(extraAfterEnd.end(), {1, 2, 3});
  const std::vector<uint8_t> plain = PngAroundStream(header, stream);
  // The row-count cases keep the stream of twenty rows and change only the height in the header,
  // to 21 and 19. In a chunk type a capital first letter marks a critical chunk, which is why ABCD
  // may not be skipped.
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
  } cases[] = {
      {"unknown filter type on the last row",
       PngAroundStream(header, Compress(FilteredRows(4, 1, 5), 15))},
      {"a row too few",
       PngAroundStream({kWidth, kHeight + 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false}, stream)},
      {"a row too many",
       PngAroundStream({kWidth, kHeight - 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false}, stream)},
      {"wrong Adler-32", PngAroundStream(header, wrongAdler)},
      {"stream cut short", PngAroundStream(header, cutShort)},
      {"bytes after the stream's end", PngAroundStream(header, extraAfterEnd)},
      {"transparent colour",
       WithChunkBeforeData(PngAroundStream({kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, false},
                                           Compress(FilteredRows(3, 0), 15)),
                           "tRNS", {0, 1, 0, 2, 0, 3})},
      {"suggested palette", WithChunkBeforeData(plain, "PLTE", {1, 2, 3})},
      {"unknown critical chunk", WithChunkBeforeData(plain, "ABCD", {})},
      {"chunk type not of letters", WithChunkBeforeData(plain, "ab1d", {})},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    ExpectSameAsLibpng(test.File);
  }
}

// Red, green and blue for each entry, wrapped to a byte. As 77 is odd, the blues of the first 256
// entries all differ, so a wrong index within the palette shows up as a wrong colour.
std::vector<uint8_t> Palette(size_t entries) {
  std::vector<uint8_t> colours;
  for (size_t i = 0; i < entries; ++i) {
    colours.insert(colours.end(),
                   {static_cast<uint8_t>(i * 40 + 3), static_cast<uint8_t>(255 - i * 9),
                    static_cast<uint8_t>(i * 77)});
  }
  return colours;
}

// Gray and palette files: every byte a pixel, or two with alpha, as libpng expands them,
// indices past the palette included (black, opaque past the alpha).
TEST(PngWholeStreamDecodeTest, GrayAndPaletteFilesDecodeAsLibpngDecodesThem) {
  for (int first = 0; first < 5; ++first) {
    SCOPED_TRACE("first filter " + std::to_string(first));
    for (const int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA}) {
      const int channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : 2;
      const THandMadePngHeader header{kWidth, kHeight, 8, static_cast<uint8_t>(colorType), false};
      EXPECT_TRUE(ExpectSameAsLibpng(
          PngAroundStream(header, Compress(FilteredRows(channels, first), 15), 10)));
    }
    const THandMadePngHeader header{kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, false};
    const std::vector<uint8_t> file = PngAroundStream(header, Compress(FilteredRows(1, first), 15));
    EXPECT_TRUE(ExpectSameAsLibpng(WithChunkBeforeData(file, "PLTE", Palette(10))));
    // Four alpha values for ten entries: the entries from the fifth on have none and are opaque.
    EXPECT_TRUE(ExpectSameAsLibpng(WithChunkBeforeData(
        WithChunkBeforeData(file, "tRNS", {0, 90, 255, 7}), "PLTE", Palette(10))));
    EXPECT_TRUE(ExpectSameAsLibpng(WithChunkBeforeData(file, "PLTE", Palette(256))));
    // Rows of 13 pixels packed at 1, 2 and 4 bits, their last byte partly used.
    for (const uint8_t depth : {1, 2, 4}) {
      SCOPED_TRACE("depth " + std::to_string(depth));
      // The packed pixels rounded up to whole bytes, plus the filter byte: 3, 5 and 8 bytes at
      // depths 1, 2 and 4. The last byte then carries 5, 2 and 4 bits of pixels.
      const size_t packedBytes = 1 + (size_t{kWidth} * depth + 7) / 8;
      std::vector<uint8_t> rows = FilteredRows(1, first);
      std::vector<uint8_t> packed;
      for (uint32_t y = 0; y < kHeight; ++y) {
        // The source rows are 14 bytes apart, and the front of each is kept, so the filter type
        // stays in its place and the row is cut to the packed length.
        const auto row = rows.begin() + static_cast<ptrdiff_t>(y * (1 + kWidth));
        packed.insert(packed.end(), row, row + static_cast<ptrdiff_t>(packedBytes));
      }
      const std::vector<uint8_t> stream = Compress(packed, 15);
      EXPECT_TRUE(ExpectSameAsLibpng(
          PngAroundStream({kWidth, kHeight, depth, PNG_COLOR_TYPE_GRAY, false}, stream)));
      const std::vector<uint8_t> paletted =
          PngAroundStream({kWidth, kHeight, depth, PNG_COLOR_TYPE_PALETTE, false}, stream);
      // One entry fewer than the depth can index, or nine at depth 4: palettes of 1, 3 and 9
      // entries, so that the highest index always points past the palette.
      const size_t entries = std::min<size_t>(size_t{1} << depth, 10);
      EXPECT_TRUE(ExpectSameAsLibpng(WithChunkBeforeData(
          WithChunkBeforeData(paletted, "tRNS", {90}), "PLTE", Palette(entries - 1))));
    }
  }
}

// As with the doubtful RGBA files, only agreement with libpng is checked here, not which path gave
// the answer.
TEST(PngWholeStreamDecodeTest, PalettesAndAlphaItDoubtsGetLibpngsAnswer) {
  const std::vector<uint8_t> paletteFile = PngAroundStream(
      {kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, false}, Compress(FilteredRows(1, 2), 15));
  const std::vector<uint8_t> grayFile = PngAroundStream(
      {kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, false}, Compress(FilteredRows(1, 2), 15));
  // Chunk order follows from the nesting: "alpha before the palette" puts tRNS in with the outer
  // call, so it comes first, where the other cases with both chunks have PLTE first.
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
  } cases[] = {
      {"no palette", paletteFile},
      {"two palettes", WithChunkBeforeData(WithChunkBeforeData(paletteFile, "PLTE", Palette(3)),
                                           "PLTE", Palette(4))},
      {"palette of a length not of whole entries",
       WithChunkBeforeData(paletteFile, "PLTE", {1, 2, 3, 4})},
      {"palette of 257 entries", WithChunkBeforeData(paletteFile, "PLTE", Palette(257))},
      {"alpha for more entries than the palette has",
       WithChunkBeforeData(WithChunkBeforeData(paletteFile, "tRNS", {1, 2, 3}), "PLTE",
                           Palette(2))},
      {"alpha before the palette",
       WithChunkBeforeData(WithChunkBeforeData(paletteFile, "PLTE", Palette(4)), "tRNS", {1})},
      {"palette in a gray file", WithChunkBeforeData(grayFile, "PLTE", Palette(4))},
      {"transparent gray", WithChunkBeforeData(grayFile, "tRNS", {0, 9})},
      {"palette longer than two bits index, with alpha past four entries",
       WithChunkBeforeData(
           WithChunkBeforeData(PngAroundStream({kWidth, kHeight, 2, PNG_COLOR_TYPE_PALETTE, false},
                                               Compress(FilteredRows(1, 0), 15)),
                               "tRNS", {1, 2, 3, 4, 5, 6}),
           "PLTE", Palette(8))},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    ExpectSameAsLibpng(test.File);
  }
}

// An RGB or RGBA file of width x height pixels whose rows take the five filters in a
// random order, the first row included.
std::vector<uint8_t> MixedFilterFile(size_t channels, uint32_t width, uint32_t height,
                                     uint32_t seed) {
  // The rows depend on the seed alone, so a failing size fails again on the next run.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> filter(0, 4);
  std::uniform_int_distribution<int> noise(0, 15);
  const size_t rowBytes = 1 + size_t{width} * channels;
  std::vector<uint8_t> rows(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = rows.data() + y * rowBytes;
    row[0] = static_cast<uint8_t>(filter(random));
    for (size_t i = 1; i < rowBytes; ++i) {
      // Small noise, with 128 added at every seventh byte. The values stay at or below 143, but
      // the sums formed when Sub, Up, Average and Paeth are undone pass 255 and wrap.
      row[i] = static_cast<uint8_t>(noise(random) + (i % 7 == 0 ? 128 : 0));
    }
  }
  const auto colorType =
      static_cast<uint8_t>(channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  return PngAroundStream({width, height, 8, colorType, false}, Compress(rows, 15));
}

// Decodes on the given number of threads. The checks here do not end the test, since a fatal one
// cannot be used in a function that returns a value; the caller must see that there is an image
// before reading its rows.
TPngRaster DecodeOn(const std::vector<uint8_t>& file, int threads) {
  TPngSurvey survey;
  TPngRaster image;
  EXPECT_EQ(SurveyPng(file, survey), TPngError::None);
  EXPECT_TRUE(DecodeWholeStreamPng(file, survey, image, threads));
  return image;
}

// Rows unfiltered side by side, each a piece at a time behind the row above, come out as
// on one thread and as libpng decodes them: widths of less than a piece, of one and of
// some pieces and a part, heights odd and even, rows of every filter under every other.
TEST(PngWholeStreamDecodeTest, RowsDecodeAlikeOnOneThreadAndOnFour) {
  constexpr auto kPiece = static_cast<uint32_t>(kPngUnfilterPiecePixels);
  uint32_t seed = 1;
  for (const size_t channels : {3, 4}) {
    for (const uint32_t width : {1u, 3u, kPiece - 1, kPiece, 2 * kPiece + 3}) {
      // At heights of one and two there are fewer rows than the four threads asked for; 301 gives
      // them a long run of rows that each wait on the one above.
      for (const uint32_t height : {1u, 2u, 9u, 301u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << width << " x " << height);
        const std::vector<uint8_t> file = MixedFilterFile(channels, width, height, ++seed);
        const TPngRaster one = DecodeOn(file, 1);
        const TPngRaster four = DecodeOn(file, 4);
        TPngRaster libpng;
        // These checks are fatal because the lines below read row 0 of all three rasters.
        ASSERT_EQ(DecodePngWithLibpng(file, libpng), TPngError::None);
        ASSERT_TRUE(one.HasImage() && four.HasImage());
        const std::vector<uint8_t> expected(libpng.Row(0), libpng.Row(0) + libpng.Bytes());
        EXPECT_EQ(std::vector<uint8_t>(one.Row(0), one.Row(0) + one.Bytes()), expected);
        EXPECT_EQ(std::vector<uint8_t>(four.Row(0), four.Row(0) + four.Bytes()), expected);
        if (HasFailure()) return;
      }
    }
  }
}

// A cancel stops the rows on every thread, whether it comes before the first row or while
// the threads are at work: once a row is left that no thread has begun, the decode fails.
TEST(PngWholeStreamDecodeTest, ACancelStopsEveryThread) {
  // Large enough, at some 3.7 MB of rows, to give the other thread time to see the decode partway.
  // The file is surveyed once and the survey serves each decode below.
  const std::vector<uint8_t> file = MixedFilterFile(3, 1021, 1201, 7);
  TPngSurvey survey;
  ASSERT_EQ(SurveyPng(file, survey), TPngError::None);
  {
    TProgress progress;
    progress.Cancel();
    // The scope is what ties this progress to the calls that follow, which are not handed it, so
    // it comes before the stage is set. Declared after the progress, it is also gone before it.
    const TProgressScope scope(&progress);
    ProgressStage(0, 1);
    TPngRaster image;
    EXPECT_FALSE(DecodeWholeStreamPng(file, survey, image, 4));
    EXPECT_FALSE(image.HasImage());
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0);
  }
  // When the cancel lands depends on how the threads are scheduled, so several rounds are run, and
  // each is judged by what happened in it.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TProgress progress;
    std::atomic<bool> decoding{true};
    std::atomic<bool> cancelledEarly{false};
    std::thread canceller([&] {
      while (decoding.load()) {
        const double fraction = progress.Fraction();
        // The limits aim the cancel at the middle of the work, after it has begun and before its
        // end. If no reading falls between them, the round runs uncancelled.
        if (fraction > 0.1 && fraction < 0.9) {
          progress.Cancel();
          cancelledEarly.store(true);
          return;
        }
      }
    });
    const TProgressScope scope(&progress);
    ProgressStage(0, 1);
    TPngRaster image;
    const bool decoded = DecodeWholeStreamPng(file, survey, image, 4);
    // This must come before the join: a canceller that never saw a fraction within its limits
    // leaves its loop only on this flag. After the join its own flag is final.
    decoding.store(false);
    canceller.join();
    EXPECT_EQ(decoded, image.HasImage());
    if (cancelledEarly.load()) {
      EXPECT_FALSE(decoded);
    } else {
      // Without a cancel the decode has to report its whole stage, 0 to 1, as done.
      EXPECT_DOUBLE_EQ(progress.Fraction(), 1);
    }
  }
}

}  // namespace
