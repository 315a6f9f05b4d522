#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/EncoderList.h"
#include "imaging/Image.h"
#include "imaging/PngPictures.h"
#include "png/encode/PngCompressionChoice.h"
#include "png/encode/PngEncoder.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/support/HandMadePng.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestPngFiles.h"

namespace {

class PngEncodeTest : public TGdiplusTest {};

void ExpectReadBackExactly(const std::vector<uint8_t>& png, int width, int height,
                           const std::vector<uint8_t>& bgra) {
  TRgbaImage read;
  ASSERT_TRUE(ReadRgbaPngWithLibpng(png, read));
  EXPECT_EQ(read.Width, static_cast<uint32_t>(width));
  EXPECT_EQ(read.Height, static_cast<uint32_t>(height));
  EXPECT_EQ(read.Rgba, SwappedRedAndBlue(bgra));
}

std::vector<uint8_t> EncodeWith(GpBitmap* picture, const TPngEncoderSettings& settings) {
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  EXPECT_EQ(SavePng(*picture, adapter, settings), GpStatus::Ok);
  return StreamContents(memory);
}

TEST_F(PngEncodeTest, WritesAStandardRgbaFileThatLibpngReadsBackExactly) {
  const struct {
    int Width;
    int Height;
  } sizes[] = {{1, 1}, {37, 23}, {1, 40}, {300, 2}, {64, 64}};
  for (const auto size : sizes) {
    SCOPED_TRACE(std::to_string(size.Width) + " x " + std::to_string(size.Height));
    const std::vector<uint8_t> pixels = PatternPixels(size.Width, size.Height);
    GpBitmapPtr picture = MakePicture(size.Width, size.Height, pixels);
    const std::vector<uint8_t> png = EncodeAsPng(picture.get());
    ASSERT_GT(png.size(), 33u + 12u);

    // Signature, then IHDR: the size, 8 bits, colour type 6 (RGBA), not interlaced.
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(BigEndian32(png, 16), static_cast<uint32_t>(size.Width));
    EXPECT_EQ(BigEndian32(png, 20), static_cast<uint32_t>(size.Height));
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
    EXPECT_EQ(std::memcmp(png.data() + png.size() - 8, "IEND", 4), 0);

    ExpectReadBackExactly(png, size.Width, size.Height, pixels);
    GpStatus status = GpStatus::GenericError;
    GpBitmapPtr decoded = DecodeFromBytes(png, status);
    ASSERT_EQ(status, GpStatus::Ok);
    EXPECT_EQ(PicturePixels(decoded.get()), pixels);
  }
}

// Noise with transparent spans (all four bytes zero) of many lengths: at the start, in
// the middle and at the end of rows, and whole rows two at a time (so that even the Up
// filter, which takes the row above, gives a row of zeros).
std::vector<uint8_t> PixelsWithTransparentSpans(int width, int height) {
  std::vector<uint8_t> pixels = PatternPixels(width, height);
  const auto clear = [&](int y, int first, int end) {
    std::fill(pixels.begin() + (static_cast<ptrdiff_t>(y) * width + first) * 4,
              pixels.begin() + (static_cast<ptrdiff_t>(y) * width + end) * 4, 0);
  };
  for (int y = 0; y < height; ++y) {
    if (y % 7 == 3 || y % 7 == 4) {
      clear(y, 0, width);
      continue;
    }
    const int length = 14 + y % 5;
    clear(y, 0, std::min(width, length));
    clear(y, width / 3, std::min(width, width / 3 + length + y));
    clear(y, std::max(0, width - length - 2 * y), width);
  }
  return pixels;
}

TEST_F(PngEncodeTest, EverySettingWritesTheSamePixels) {
  const int width = 45;
  const int height = 31;
  const std::vector<uint8_t> pictures[] = {PatternPixels(width, height),
                                           PixelsWithTransparentSpans(width, height)};
  const TPngCompression deflaters[] = {{TPngFilter::None, TBandDeflateWay::Zlib, 1},
                                       {TPngFilter::None, TBandDeflateWay::Zlib, 9},
                                       {TPngFilter::None, TBandDeflateWay::ZlibOrRuns, 6},
                                       {TPngFilter::None, TBandDeflateWay::Libdeflate, 1},
                                       {TPngFilter::None, TBandDeflateWay::Libdeflate, 6},
                                       {TPngFilter::None, TBandDeflateWay::Libdeflate, 12},
                                       {TPngFilter::None, TBandDeflateWay::Trial, 6, 7}};
  for (const std::vector<uint8_t>& pixels : pictures) {
    GpBitmapPtr picture = MakePicture(width, height, pixels);
    for (const TPngFilter filter :
         {TPngFilter::None, TPngFilter::Sub, TPngFilter::Up, TPngFilter::Average, TPngFilter::Paeth,
          TPngFilter::Adaptive, TPngFilter::Entropy}) {
      for (TPngCompression compression : deflaters) {
        compression.Filter = filter;
        // One row per band, a few rows, and the whole picture in one band.
        for (const size_t bandBytes : {size_t{1}, size_t{1000}, size_t{1} << 20}) {
          SCOPED_TRACE(testing::Message() << "picture " << (&pixels - pictures) << " filter "
                                          << static_cast<int>(filter) << " deflater "
                                          << static_cast<int>(compression.Deflater) << " level "
                                          << compression.Level << " band " << bandBytes);
          TPngEncoderSettings settings = kPngEncoderSettings;
          settings.Choice.Photo = compression;
          settings.Choice.ArtworkBelowRatio = 0;  // always the photograph's way, set to the case
          settings.Choice.Photo.BandBytes = bandBytes;
          settings.Threads.Count = 1;
          const std::vector<uint8_t> alone = EncodeWith(picture.get(), settings);
          ExpectReadBackExactly(alone, width, height, pixels);
          // Bands compressed side by side join into the same file.
          settings.Threads.Count = 4;
          EXPECT_EQ(EncodeWith(picture.get(), settings), alone);
        }
      }
    }
  }
}

// A drawing: flat colours, and a line of text (one glyph repeated) in the top left.
std::vector<uint8_t> DrawingPixels(int width, int height) {
  static const char* const kGlyph[] = {"..##..", ".#..#.", "#....#", "######", "#....#", "#....#"};
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      const bool inText = y >= 8 && y < 14 && x < width / 2;
      const bool ink = inText && kGlyph[y - 8][x % 8 < 6 ? x % 8 : 0] == '#' && x % 8 < 6;
      p[0] = ink ? 250 : static_cast<uint8_t>(y < height / 2 ? 30 : 200);
      p[1] = ink ? 250 : 90;
      p[2] = ink ? 250 : static_cast<uint8_t>(x < width / 3 ? 10 : 160);
      p[3] = 255;
    }
  }
  return pixels;
}

TEST_F(PngEncodeTest, DrawingsAreCompressedTheArtworksWayAndNoiseThePhotographsWay) {
  // Two ways that give different files on anything.
  TPngEncoderSettings chosen = kPngEncoderSettings;
  chosen.WholeStream.MaxBytes = 0;  // the banded way, which this test is about
  chosen.Choice.Photo = {TPngFilter::Up, TBandDeflateWay::Zlib, 1};
  chosen.Choice.Artwork = {TPngFilter::Paeth, TBandDeflateWay::Libdeflate, 12};
  TPngEncoderSettings photoOnly = chosen;
  photoOnly.Choice.ArtworkBelowRatio = 0;
  TPngEncoderSettings artworkOnly = chosen;
  artworkOnly.Choice.ArtworkBelowRatio = 2;
  const int size = 256;

  const std::vector<uint8_t> drawing = DrawingPixels(size, size);
  GpBitmapPtr drawingPicture = MakePicture(size, size, drawing);
  const std::vector<uint8_t> asArtwork = EncodeWith(drawingPicture.get(), chosen);
  ExpectReadBackExactly(asArtwork, size, size, drawing);
  EXPECT_EQ(asArtwork, EncodeWith(drawingPicture.get(), artworkOnly));
  EXPECT_NE(asArtwork, EncodeWith(drawingPicture.get(), photoOnly));

  const std::vector<uint8_t> noise = PatternPixels(size, size);
  GpBitmapPtr noisePicture = MakePicture(size, size, noise);
  const std::vector<uint8_t> asPhoto = EncodeWith(noisePicture.get(), chosen);
  EXPECT_EQ(asPhoto, EncodeWith(noisePicture.get(), photoOnly));
  EXPECT_NE(asPhoto, EncodeWith(noisePicture.get(), artworkOnly));
}

// Pixels of four equal bytes, each drawn at random: runs that zlib's run-length matcher
// takes as matches and its filtered strategy, which drops matches of up to five bytes,
// as literals.
std::vector<uint8_t> ShortRunPixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1103515245 + 12345;
    std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(i), 4, static_cast<uint8_t>(state >> 24));
  }
  return pixels;
}

// A row of sixteen random pixels repeated: matches 64 bytes back, which the run-length
// matcher cannot reach.
std::vector<uint8_t> RepeatedPatternPixels(int width, int height) {
  const std::vector<uint8_t> pattern = PatternPixels(16, 1);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pattern[i % pattern.size()];
  return pixels;
}

// A picture of the pixels, and its file by the settings, checked to read back exactly.
struct TEncodedPicture {
  GpBitmapPtr Picture;
  std::vector<uint8_t> File;
};

TEncodedPicture EncodeReadingBack(const std::vector<uint8_t>& pixels, int width, int height,
                                  const TPngEncoderSettings& settings) {
  TEncodedPicture encoded{MakePicture(width, height, pixels), {}};
  encoded.File = EncodeWith(encoded.Picture.get(), settings);
  ExpectReadBackExactly(encoded.File, width, height, pixels);
  return encoded;
}

TEST_F(PngEncodeTest, ATrialBetweenZlibsWaysKeepsTheSmallerForTheBand) {
  const int width = 256;
  const int height = 200;  // one band of 205 KB, tried on its first 32 KiB
  TPngEncoderSettings settings = kPngEncoderSettings;
  settings.WholeStream.MaxBytes = 0;      // the banded way, which this test is about
  settings.Choice.ArtworkBelowRatio = 2;  // always the artwork's way
  settings.Choice.Artwork = {TPngFilter::None, TBandDeflateWay::Zlib, 6};
  TPngEncoderSettings tried = settings;
  tried.Choice.Artwork.Deflater = TBandDeflateWay::ZlibOrRuns;

  const TEncodedPicture runs =
      EncodeReadingBack(ShortRunPixels(width, height), width, height, tried);
  EXPECT_LT(runs.File.size() * 10, EncodeWith(runs.Picture.get(), settings).size() * 9);

  // zlib's filtered strategy wins: the trial costs no more than the block it ends.
  const TEncodedPicture pattern =
      EncodeReadingBack(RepeatedPatternPixels(width, height), width, height, tried);
  EXPECT_LE(pattern.File.size(), EncodeWith(pattern.Picture.get(), settings).size() + 32);
}

// A texture of 97 random pixels along each row, shifted and offset at random from row to
// row, over a gradient: Sub turns every row into a shifted copy of the same bytes, which
// any filter's bytes in one row, close to noise, do not show.
std::vector<uint8_t> ShiftedTexturePixels(int width, int height) {
  constexpr int kTexels = 97;
  // The first byte of each pattern pixel is the random one.
  const std::vector<uint8_t> texture = PatternPixels(kTexels * 3, 1);
  const std::vector<uint8_t> rows = PatternPixels(height * 2, 1);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const int shift = rows[static_cast<size_t>(y) * 8];
    const int offset = rows[static_cast<size_t>(y) * 8 + 4];
    for (int x = 0; x < width; ++x) {
      const size_t texel = static_cast<size_t>((x + shift) % kTexels);
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      for (size_t c = 0; c < 3; ++c) {
        p[c] = static_cast<uint8_t>(texture[(texel * 3 + c) * 4] + 3 * x + offset);
      }
      p[3] = 255;
    }
  }
  return pixels;
}

TEST_F(PngEncodeTest, APhotographThatSubFiltersBetterIsFilteredBySubThroughout) {
  const int width = 256;
  const int height = 200;
  TPngEncoderSettings chosen = kPngEncoderSettings;
  chosen.WholeStream.MaxBytes = 0;  // the banded way, which this test is about
  chosen.Choice.ArtworkBelowRatio = 0;
  TPngEncoderSettings ownFilter = chosen;
  ownFilter.Choice.SubBelowRatio = 0;
  TPngEncoderSettings bySub = ownFilter;
  bySub.Choice.Photo.Filter = TPngFilter::Sub;

  const TEncodedPicture texture =
      EncodeReadingBack(ShiftedTexturePixels(width, height), width, height, chosen);
  EXPECT_EQ(texture.File, EncodeWith(texture.Picture.get(), bySub));
  EXPECT_LT(texture.File.size() * 10, EncodeWith(texture.Picture.get(), ownFilter).size() * 9);

  const std::vector<uint8_t> noise = PatternPixels(width, height);
  GpBitmapPtr noisePicture = MakePicture(width, height, noise);
  EXPECT_EQ(EncodeWith(noisePicture.get(), chosen), EncodeWith(noisePicture.get(), ownFilter));
}

// Three rows of noise over and over: no row is like the one above it, but each is the
// same as the row three above, which only a matcher reaching that far back sees.
std::vector<uint8_t> RepeatingRowsPixels(int width, int height) {
  constexpr int kPeriod = 3;
  const std::vector<uint8_t> rows = PatternPixels(width, kPeriod);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(&pixels[rowBytes * static_cast<size_t>(y)],
                &rows[rowBytes * static_cast<size_t>(y % kPeriod)], rowBytes);
  }
  return pixels;
}

TEST_F(PngEncodeTest, APhotographThatRepeatsFarApartIsSearchedLonger) {
  const int width = 256;
  const int height = 400;
  const TPngEncoderSettings& settings = kPngEncoderSettings;
  ASSERT_NE(settings.Choice.DeepLevel, settings.Choice.Photo.Level);

  const TEncodedPicture repeating =
      EncodeReadingBack(RepeatingRowsPixels(width, height), width, height, settings);
  const TPngCompression chosen =
      ChooseCompression(PngPixelsOf(*repeating.Picture), settings.Choice);
  EXPECT_EQ(chosen.Deflater, settings.Choice.Photo.Deflater);
  EXPECT_EQ(chosen.Level, settings.Choice.DeepLevel);
  TPngEncoderSettings withoutSub = settings;
  withoutSub.Choice.SubBelowRatio = 0;
  EXPECT_EQ(ChooseCompression(PngPixelsOf(*repeating.Picture), withoutSub.Choice).Level,
            settings.Choice.DeepLevel);

  GpBitmapPtr noise = MakePicture(width, height, PatternPixels(width, height));
  EXPECT_EQ(ChooseCompression(PngPixelsOf(*noise), settings.Choice).Level,
            settings.Choice.Photo.Level);
}

// The chunk types of a file, in order.
std::vector<std::string> ChunkTypes(const std::vector<uint8_t>& png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian32(png, at)) {
    types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
  }
  return types;
}

// Blocks of a few flat colours, as sprites and flags are drawn.
std::vector<uint8_t> FewColourPixels(int width, int height) {
  constexpr uint32_t kColours[] = {0x00000000, 0xFF2040C0, 0xFFE0E0E0, 0xFF101010, 0x80FF8000};
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = kColours[((x / 3) * 7 + (y / 5) * 3 + (x * y) % 11) % 5];
      std::memcpy(pixels.data() + (static_cast<size_t>(y) * width + x) * 4, &colour, 4);
    }
  }
  return pixels;
}

// A picture whose rows fit a band is one zlib stream in one IDAT chunk, with no index,
// the same on any number of threads; one a row longer is banded and indexed, unless it
// is a drawing of few colours whose palette indices fit a band, or one of many colours
// whose rows fit the larger bound of many colours (1.5 MiB: 700 x 561 but not 700 x 562).
TEST_F(PngEncodeTest, APictureOfOneBandIsOneImageDataChunkWithoutAnIndex) {
  const struct {
    int Width;
    int Height;
    bool OneBand;
    bool PaletteOneBand;
  } sizes[] = {{1, 1, true, true},        {3, 3, true, true},      {16, 16, true, true},
               {97, 61, true, true},      {512, 511, true, true},  {512, 512, true, true},
               {700, 561, true, true},    {700, 562, false, true}, {1024, 1000, false, true},
               {1100, 1000, false, false}};
  for (const auto size : sizes) {
    SCOPED_TRACE(std::to_string(size.Width) + " x " + std::to_string(size.Height));
    for (const bool fewColours : {false, true}) {
      const std::vector<uint8_t> pixels = fewColours ? FewColourPixels(size.Width, size.Height)
                                                     : PatternPixels(size.Width, size.Height);
      GpBitmapPtr picture = MakePicture(size.Width, size.Height, pixels);
      TPngEncoderSettings settings = kPngEncoderSettings;
      settings.Threads.Count = 1;
      const std::vector<uint8_t> png = EncodeWith(picture.get(), settings);
      ExpectReadBackExactly(png, size.Width, size.Height, pixels);
      const std::vector<std::string> types = ChunkTypes(png);
      const bool oneBand = fewColours ? size.PaletteOneBand : size.OneBand;
      EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT") == 1, oneBand);
      EXPECT_EQ(std::count(types.begin(), types.end(), "piNX"), oneBand ? 0 : 1);
      settings.Threads.Count = 4;
      EXPECT_EQ(EncodeWith(picture.get(), settings), png);
    }
  }
  // A level libdeflate lacks is refused, not taken for a failure of its own.
  TPngEncoderSettings badLevel = kPngEncoderSettings;
  badLevel.WholeStream.Level = 13;
  GpBitmapPtr icon = MakePicture(16, 16, PatternPixels(16, 16));
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  EXPECT_EQ(SavePng(*icon, adapter, badLevel), GpStatus::InvalidParameter);
}

// Drawings of few colours compress better unfiltered, noise and gradients filtered.
TEST_F(PngEncodeTest, AOneBandDrawingOfFewColoursIsLeftUnfilteredWhenThatIsSmaller) {
  for (const int side : {40, 400}) {
    SCOPED_TRACE(side);
    const std::vector<uint8_t> drawing = FewColourPixels(side, side);
    GpBitmapPtr drawingPicture = MakePicture(side, side, drawing);
    // As RGBA: a palette would take this drawing before any trial.
    TPngEncoderSettings rgba = kPngEncoderSettings;
    rgba.WholeStream.PalettePixelsPerColour = 0;
    const std::vector<uint8_t> png = EncodeWith(drawingPicture.get(), rgba);
    TPngEncoderSettings filtered = rgba;
    filtered.WholeStream.TriesUnfiltered = false;
    EXPECT_LT(png.size(), EncodeWith(drawingPicture.get(), filtered).size());
    const std::vector<uint8_t> rows = InflatedIdat(png);
    const size_t rowBytes = 1 + static_cast<size_t>(side) * 4;
    ASSERT_EQ(rows.size(), rowBytes * side);
    for (int y = 0; y < side; ++y) EXPECT_EQ(rows[rowBytes * y], 0) << "row " << y;

    const std::vector<uint8_t> noise = PatternPixels(side, side);
    GpBitmapPtr noisePicture = MakePicture(side, side, noise);
    const std::vector<uint8_t> noiseRows =
        InflatedIdat(EncodeWith(noisePicture.get(), kPngEncoderSettings));
    ASSERT_EQ(noiseRows.size(), rowBytes * side);
    int unfiltered = 0;
    for (int y = 0; y < side; ++y) unfiltered += noiseRows[rowBytes * y] == 0 ? 1 : 0;
    EXPECT_LT(unfiltered, side / 2);
  }
}

}  // namespace
