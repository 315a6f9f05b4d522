// Pictures of few colours, each on many pixels, are written as a palette of the fewest
// bits, translucent colours first so that tRNS lists only those; pictures whose every
// pixel is grey as 8-bit grey (and alpha) unless their palette is smaller; every other
// picture as 8-bit RGBA. Either way libpng and our own decoder read back the very pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "png/decode/PngDecoder.h"
#include "png/encode/PngEncoder.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestPngFiles.h"

namespace {

struct TChunk {
  std::string Type;
  std::vector<uint8_t> Data;
};

std::vector<TChunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<TChunk> chunks;
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian32(png, at)) {
    const auto begin = png.begin() + static_cast<ptrdiff_t>(at) + 8;
    chunks.push_back({std::string(reinterpret_cast<const char*>(png.data() + at + 4), 4),
                      {begin, begin + BigEndian32(png, at)}});
  }
  return chunks;
}

const TChunk* Find(const std::vector<TChunk>& chunks, const std::string& type) {
  for (const TChunk& chunk : chunks) {
    if (chunk.Type == type) return &chunk;
  }
  return nullptr;
}

// colours B,G,R,A pixels in blocks of 2 x 2, as a sprite or flag is drawn, every colour
// on some block; the first translucent ones (alpha 0, then falling), then opaque.
std::vector<uint8_t> BlockPixels(int width, int height, int colours, int translucent) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  const int blocksAcross = (width + 1) / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Opaque colours first in the picture, so that sorting the translucent ones to
      // the front of the palette has something to do.
      const int block = (y / 2) * blocksAcross + x / 2;
      const int colour = (block + translucent) % colours;
      const auto alpha = static_cast<uint8_t>(colour < translucent ? colour * 7 % 255 : 255);
      // Red differs from blue in every colour, so that none is grey.
      const uint8_t pixel[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                static_cast<uint8_t>(colour * 3 + 1), alpha};
      std::memcpy(pixels.data() + (static_cast<size_t>(y) * width + x) * 4, pixel, 4);
    }
  }
  return pixels;
}

// libpng and our own decoder both read back the very pixels.
void ExpectReadBack(const std::vector<uint8_t>& file, const std::vector<uint8_t>& pixels, int width,
                    int height) {
  TRgbaImage read;
  ASSERT_TRUE(ReadRgbaPngWithLibpng(file, read));
  EXPECT_EQ(read.Rgba, SwappedRedAndBlue(pixels));
  TPngRaster decoded;
  ASSERT_EQ(DecodePng(file, decoded), TPngError::None);
  ASSERT_EQ(decoded.Width(), width);
  ASSERT_EQ(decoded.Height(), height);
  for (int y = 0; y < height; ++y) {
    ASSERT_EQ(std::memcmp(decoded.Row(y), pixels.data() + static_cast<size_t>(y) * width * 4,
                          static_cast<size_t>(width) * 4),
              0)
        << "row " << y;
  }
}

TEST(PngPaletteEncodeTest, FewColoursOnManyPixelsAreAPaletteOfTheFewestBits) {
  const struct {
    int Width;
    int Height;
    int Colours;
    int Translucent;
    int ColorType;  // 3 palette, 6 RGBA
    int BitDepth;
  } cases[] = {
      {29, 20, 2, 0, 3, 1},
      {13, 9, 4, 1, 3, 2},
      {33, 33, 16, 3, 3, 4},
      {40, 40, 17, 17, 3, 8},
      {64, 64, 256, 40, 3, 8},
      {70, 70, 257, 0, 6, 8},
      // Too few pixels for each colour: PLTE and tRNS would cost more than they save.
      {16, 16, 17, 17, 6, 8},
      {3, 3, 1, 0, 6, 8},
      {1, 1, 1, 1, 6, 8},
      {32, 8, 1, 1, 3, 1},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(testing::Message() << one.Width << " x " << one.Height << ", " << one.Colours
                                    << " colours, " << one.Translucent << " translucent");
    const std::vector<uint8_t> pixels =
        BlockPixels(one.Width, one.Height, one.Colours, one.Translucent);
    std::vector<uint8_t> file;
    TPngVectorSink sink(file);
    ASSERT_EQ(
        EncodePng(TPngPixels(pixels.data(), one.Width, one.Height), sink, kPngEncoderSettings),
        TPngError::None);
    const std::vector<TChunk> chunks = Chunks(file);
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks.front().Type, "IHDR");
    EXPECT_EQ(chunks.front().Data[9], one.ColorType);
    EXPECT_EQ(chunks.front().Data[8], one.BitDepth);
    const TChunk* palette = Find(chunks, "PLTE");
    const TChunk* alpha = Find(chunks, "tRNS");
    if (one.ColorType == 3) {
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(palette->Data.size(), 3u * static_cast<size_t>(one.Colours));
      if (one.Translucent == 0) {
        EXPECT_EQ(alpha, nullptr);
      } else {
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->Data.size(), static_cast<size_t>(one.Translucent));
      }
    } else {
      EXPECT_EQ(palette, nullptr);
      EXPECT_EQ(alpha, nullptr);
    }

    ExpectReadBack(file, pixels, one.Width, one.Height);
  }
}

// A grey picture: a ramp of grey across, shifted on each row, and when translucent a
// ramp of alpha down; opaque, each grey is on too few pixels for a palette.
std::vector<uint8_t> GreyPixels(int width, int height, bool translucent) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto grey = static_cast<uint8_t>((x * 255) / std::max(1, width - 1) + y * 5);
      const auto alpha =
          static_cast<uint8_t>(translucent ? (y * 239) / std::max(1, height - 1) : 255);
      const uint8_t pixel[4] = {grey, grey, grey, alpha};
      std::memcpy(pixels.data() + (static_cast<size_t>(y) * width + x) * 4, pixel, 4);
    }
  }
  return pixels;
}

TEST(PngPaletteEncodeTest, GreyPicturesAreGreyUnlessTheirPaletteIsSmaller) {
  const struct {
    const char* Name;
    int Width;
    int Height;
    bool Translucent;
    int ColourPixel;  // the index of a pixel made not grey, or -1
    int ColorType;    // 0 grey, 4 grey and alpha, 3 palette, 6 RGBA
  } cases[] = {
      {"opaque ramp", 64, 40, false, -1, 0},
      {"translucent ramp", 256, 60, true, -1, 4},
      {"one pixel", 1, 1, true, -1, 4},
      {"one coloured pixel at the end", 64, 40, false, 64 * 40 - 1, 6},
      {"one coloured pixel at the start", 256, 60, true, 0, 6},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.Name);
    std::vector<uint8_t> pixels = GreyPixels(one.Width, one.Height, one.Translucent);
    if (one.ColourPixel >= 0) pixels[static_cast<size_t>(one.ColourPixel) * 4 + 2] ^= 1;
    std::vector<uint8_t> file;
    TPngVectorSink sink(file);
    ASSERT_EQ(
        EncodePng(TPngPixels(pixels.data(), one.Width, one.Height), sink, kPngEncoderSettings),
        TPngError::None);
    const std::vector<TChunk> chunks = Chunks(file);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().Data[9], one.ColorType);
    EXPECT_EQ(chunks.front().Data[8], 8);
    EXPECT_EQ(Find(chunks, "PLTE"), nullptr);
    ExpectReadBack(file, pixels, one.Width, one.Height);
  }
  // A mask of 40 KiB of indices, one grey under alphas that fall down the picture and
  // across each row: its palette in order of alpha, lowest first.
  {
    SCOPED_TRACE("mask");
    std::vector<uint8_t> mask(256 * 160 * 4);
    for (size_t y = 0; y < 160; ++y) {
      for (size_t x = 0; x < 256; ++x) {
        const uint8_t pixel[4] = {40, 40, 40, static_cast<uint8_t>(239 - (x + y) * 239 / 415)};
        std::memcpy(mask.data() + (y * 256 + x) * 4, pixel, 4);
      }
    }
    std::vector<uint8_t> file;
    TPngVectorSink sink(file);
    ASSERT_EQ(EncodePng(TPngPixels(mask.data(), 256, 160), sink, kPngEncoderSettings),
              TPngError::None);
    const std::vector<TChunk> chunks = Chunks(file);
    EXPECT_EQ(chunks.front().Data[9], 3);
    const TChunk* alpha = Find(chunks, "tRNS");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->Data.size(), 239u);
    EXPECT_TRUE(std::is_sorted(alpha->Data.begin(), alpha->Data.end()));
    ExpectReadBack(file, mask, 256, 160);
  }
  // Four greys, two of them translucent, in blocks of 2 x 2 in no order: the palette of
  // two bits a pixel is the smaller.
  const std::vector<uint8_t> blocks = [] {
    std::vector<uint8_t> grey(64 * 64 * 4);
    uint32_t random = 12345;
    std::vector<uint8_t> blockColour(32 * 32);
    for (uint8_t& colour : blockColour) {
      random = random * 1103515245u + 12345u;
      colour = static_cast<uint8_t>(random >> 29) & 3;
    }
    for (size_t y = 0; y < 64; ++y) {
      for (size_t x = 0; x < 64; ++x) {
        const uint8_t colour = blockColour[(y / 2) * 32 + x / 2];
        const auto level = static_cast<uint8_t>(colour * 80);
        const uint8_t pixel[4] = {level, level, level, static_cast<uint8_t>(colour < 2 ? 90 : 255)};
        std::memcpy(grey.data() + (y * 64 + x) * 4, pixel, 4);
      }
    }
    return grey;
  }();
  std::vector<uint8_t> file;
  TPngVectorSink sink(file);
  ASSERT_EQ(EncodePng(TPngPixels(blocks.data(), 64, 64), sink, kPngEncoderSettings),
            TPngError::None);
  EXPECT_EQ(Chunks(file).front().Data[9], 3);
  EXPECT_EQ(Chunks(file).front().Data[8], 2);
  ExpectReadBack(file, blocks, 64, 64);
}

}  // namespace
