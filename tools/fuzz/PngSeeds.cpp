/*
 * Builds a fixed set of small PNG files in memory, one for each row of a table of formats. For
 * each row the picture's samples are computed by formula, packed into rows, filtered pass by pass,
 * deflated and wrapped in chunks. The formula is also exposed to callers, so they can work out
 * which sample a seed holds at a position without decoding it. Nothing is random, so each call
 * builds the same pictures.
 */
#include "tools/fuzz/PngSeeds.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "tests/support/TestRowFilters.h"

namespace {

// Odd sides, so that packed rows end part way through a byte and every Adam7 pass has
// pixels.
constexpr uint32_t kWidth = 9;
constexpr uint32_t kHeight = 7;

struct TSeedKind {
  const char* Name;
  uint8_t ColorType;
  uint8_t BitDepth;
  bool Interlaced;
  bool Transparency;
};

// Name, colour type, bit depth, interlaced, transparency. Transparency is set just for colour
// types 0, 2 and 3, since PNG forbids tRNS beside a full alpha channel.
constexpr TSeedKind kKinds[] = {
    {"gray", 0, 1, false, false},        {"gray", 0, 2, false, false},
    {"gray", 0, 4, false, false},        {"gray", 0, 8, false, false},
    {"gray", 0, 16, false, false},       {"rgb", 2, 8, false, false},
    {"rgb", 2, 16, false, false},        {"palette", 3, 1, false, false},
    {"palette", 3, 2, false, false},     {"palette", 3, 4, false, false},
    {"palette", 3, 8, false, false},     {"gray-alpha", 4, 8, false, false},
    {"gray-alpha", 4, 16, false, false}, {"rgba", 6, 8, false, false},
    {"rgba", 6, 16, false, false},       {"gray", 0, 2, true, false},
    {"rgb", 2, 8, true, false},          {"palette", 3, 4, true, false},
    {"gray-alpha", 4, 16, true, false},  {"rgba", 6, 8, true, false},
    {"gray", 0, 8, false, true},         {"rgb", 2, 16, false, true},
    {"palette", 3, 8, false, true},      {"palette", 3, 2, true, true},
};

// One row of the picture from column x0 in steps of dx, packed as the file holds it.
std::vector<uint8_t> PackRow(const TSeedKind& kind, uint32_t y, uint32_t x0, uint32_t dx) {
  const int channels = PngSamplesPerPixel(kind.ColorType, kind.BitDepth);
  const uint32_t maxValue = (1u << kind.BitDepth) - 1;
  std::vector<uint8_t> row;
  uint32_t bits = 0;
  int bitCount = 0;
  for (uint32_t x = x0; x < kWidth; x += dx) {
    for (int c = 0; c < channels; ++c) {
      const uint32_t value = PngSeedSample(x, y, c, maxValue);
      if (kind.BitDepth == 16) {
        row.push_back(static_cast<uint8_t>(value >> 8));
        row.push_back(static_cast<uint8_t>(value));
      } else if (kind.BitDepth == 8) {
        row.push_back(static_cast<uint8_t>(value));
      } else {
        // The first sample lands in the highest bits, as PNG requires. Depths below 8 come with a
        // single channel and divide 8, so the count hits 8 exactly.
        bits = bits << kind.BitDepth | value;
        bitCount += kind.BitDepth;
        if (bitCount == 8) {
          row.push_back(static_cast<uint8_t>(bits));
          bits = 0;
          bitCount = 0;
        }
      }
    }
  }
  // Left-aligns a partial last byte: nine 1-bit samples leave one over, shifted up by 7.
  if (bitCount > 0) row.push_back(static_cast<uint8_t>(bits << (8 - bitCount)));
  return row;
}

std::vector<uint8_t> FilteredRows(const TSeedKind& kind) {
  // The distance filters look back, in bytes: 6 for 16-bit RGB, and 1 where a pixel is smaller
  // than a byte.
  const size_t pixelBytes =
      std::max<size_t>(1, static_cast<size_t>(PngSamplesPerPixel(kind.ColorType, kind.BitDepth)) *
                              kind.BitDepth / 8);
  std::vector<uint8_t> out;
  uint8_t filter = 0;
  for (const TPngPass& pass : PngPasses(kind.Interlaced)) {
    if (pass.X0 >= kWidth) continue;
    // Starts empty in each pass, because a pass's first row has no row above it to predict from.
    std::vector<uint8_t> prior;
    for (uint32_t y = pass.Y0; y < kHeight; y += pass.Dy) {
      const std::vector<uint8_t> row = PackRow(kind, y, pass.X0, pass.Dx);
      AppendFilteredRow(out, filter, row, prior, pixelBytes);
      // Runs on across passes, so even one-row passes get differing filters; seven plain rows get
      // 0, 1, 2, 3, 4, 0, 1.
      filter = static_cast<uint8_t>((filter + 1) % 5);
      prior = row;
    }
  }
  return out;
}

TPngSeed MakeSeed(const TSeedKind& kind) {
  TPngSeed seed;
  seed.Name = "seed-" + std::string(kind.Name) + "-" + std::to_string(kind.BitDepth) +
              (kind.Interlaced ? "-adam7" : "") + (kind.Transparency ? "-trns" : "") + ".png";
  seed.Header = {kWidth,
                 kHeight,
                 kind.BitDepth,
                 kind.ColorType,
                 0,
                 0,
                 static_cast<uint8_t>(kind.Interlaced ? 1 : 0)};
  // Chunks are appended in the order PNG demands: PLTE before tRNS, both before IDAT.
  TPngChunkList file;
  file.Chunks.push_back({PngChunkType("IHDR"), PngHeaderData(seed.Header)});
  if (kind.ColorType == 3) {
    const size_t entries = size_t{1} << kind.BitDepth;
    std::vector<uint8_t> palette;
    for (size_t i = 0; i < entries; ++i) {
      // Red spreads evenly over the range (0, 85, 170, 255 for four entries), while green wraps
      // modulo 256. A depth of at least 1 keeps the divisor above zero.
      palette.insert(palette.end(), {static_cast<uint8_t>(i * 255 / (entries - 1)),
                                     static_cast<uint8_t>(i * 97), static_cast<uint8_t>(255 - i)});
    }
    file.Chunks.push_back({PngChunkType("PLTE"), palette});
  }
  if (kind.Transparency) {
    std::vector<uint8_t> transparency;
    if (kind.ColorType == 3) {
      transparency = {0, 128, 255};  // fewer entries than the palette: the rest are opaque
    } else {
      const uint32_t maxValue = (1u << kind.BitDepth) - 1;
      for (int c = 0; c < (kind.ColorType == 2 ? 3 : 1); ++c) {
        const uint32_t value = PngSeedSample(0, 0, c, maxValue);  // the top left pixel's colour
        // Two bytes per channel, high byte first, even for 8-bit samples; channel 1 at 16 bits
        // gives 1073, stored as 04 31.
        transparency.insert(transparency.end(),
                            {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
      }
    }
    file.Chunks.push_back({PngChunkType("tRNS"), transparency});
  }
  file.Chunks.push_back({PngChunkType("IDAT"), DeflateZlib(FilteredRows(kind), Z_BEST_COMPRESSION,
                                                           15, Z_DEFAULT_STRATEGY)});
  file.Chunks.push_back({PngChunkType("IEND"), {}});
  seed.Bytes = WritePngChunks(file);
  return seed;
}

}  // namespace

uint32_t PngSeedSample(uint32_t x, uint32_t y, int channel, uint32_t maxValue) {
  // The modulo keeps palette indices inside the palette. For x 1, y 2, channel 0 and maxValue 3:
  // 33 * 37 + 2 = 1223, which gives 3.
  return ((x * 7 + y * 13 + static_cast<uint32_t>(channel) * 29) * 37 + x * y) % (maxValue + 1);
}

std::vector<TPngSeed> MakePngSeeds() {
  std::vector<TPngSeed> seeds;
  for (const TSeedKind& kind : kKinds) seeds.push_back(MakeSeed(kind));
  return seeds;
}
