// Pictures of few colours, each on many pixels, are written as a palette of the fewest
// bits, translucent colours first so that tRNS lists only those; every other picture as
// 8-bit RGBA. Either way libpng and our own decoder read back the very pixels.

#include <gtest/gtest.h>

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
      const uint8_t pixel[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                static_cast<uint8_t>(colour * 3), alpha};
      std::memcpy(pixels.data() + (static_cast<size_t>(y) * width + x) * 4, pixel, 4);
    }
  }
  return pixels;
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

    TRgbaImage read;
    ASSERT_TRUE(ReadRgbaPngWithLibpng(file, read));
    EXPECT_EQ(read.Rgba, SwappedRedAndBlue(pixels));
    TPngRaster decoded;
    ASSERT_EQ(DecodePng(file, decoded), TPngError::None);
    ASSERT_EQ(decoded.Width(), one.Width);
    ASSERT_EQ(decoded.Height(), one.Height);
    for (int y = 0; y < one.Height; ++y) {
      ASSERT_EQ(std::memcmp(decoded.Row(y), pixels.data() + static_cast<size_t>(y) * one.Width * 4,
                            static_cast<size_t>(one.Width) * 4),
                0)
          << "row " << y;
    }
  }
}

}  // namespace
