// The PNG fuzzer's seeds are valid files holding the samples they were made from: read by
// libpng without a warning, row filters undone and Adam7 passes put together.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/PngSeeds.h"

namespace {

// A read cursor over bytes it does not own, which must outlive the reading. Position never passes
// the size, because ReadFromSeed checks before it advances.
struct TReadSource {
  const std::vector<uint8_t>* Bytes;
  size_t Position = 0;
};

void ReadFromSeed(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<TReadSource*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in ReadRows, so nothing is copied from a
  // seed that ends too soon.
  if (count > source->Bytes->size() - source->Position) png_error(png, "cut short");
  std::copy_n(source->Bytes->data() + source->Position, count, out);
  source->Position += count;
}

// The error pointer is the Warnings field that ReadSeed registered, so each warning is counted
// there instead of printed.
void CountWarning(png_structp png, png_const_charp) {
  ++*static_cast<int*>(png_get_error_ptr(png));
}

struct TReadSeed {
  bool Read = false;
  int Warnings = 0;
  size_t SamplesPerRow = 0;
  std::vector<std::vector<uint8_t>> Rows;  // one byte per sample, or two big-endian at 16
};

// Returns false when libpng reports an error, by way of the jump back to setjmp. The
// transformations must be set before png_read_update_info, which makes the row size reflect them:
// five 4-bit grey samples take 3 bytes packed, but 5 here.
bool ReadRows(png_structp png, png_infop info, TReadSource& source, TReadSeed& seed) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, ReadFromSeed);
  png_read_info(png, info);
  png_set_packing(png);  // samples below 8 bits one to a byte, unscaled
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  seed.SamplesPerRow = png_get_image_width(png, info) * png_get_channels(png, info);
  seed.Rows.assign(png_get_image_height(png, info), std::vector<uint8_t>(rowBytes));
  std::vector<png_bytep> rows;
  for (auto& row : seed.Rows) rows.push_back(row.data());
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so an error or warning after the image data counts too.
  png_read_end(png, nullptr);
  return true;
}

TReadSeed ReadSeed(const std::vector<uint8_t>& bytes) {
  TReadSeed seed;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &seed.Warnings, nullptr, CountWarning);
  png_infop info = png_create_info_struct(png);
  TReadSource source{&bytes};
  seed.Read = ReadRows(png, info, source, seed);
  // Reached after success and failure alike, since ReadRows turns libpng's jump into a return
  // value.
  png_destroy_read_struct(&png, &info, nullptr);
  return seed;
}

TEST(PngSeedsTest, EverySeedReadsBackWithTheSamplesItWasMadeFrom) {
  const std::vector<TPngSeed> seeds = MakePngSeeds();
  ASSERT_FALSE(seeds.empty());
  for (const TPngSeed& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    const TReadSeed read = ReadSeed(seed.Bytes);
    ASSERT_TRUE(read.Read);
    EXPECT_EQ(read.Warnings, 0);
    ASSERT_EQ(read.Rows.size(), seed.Header.Height);
    const uint32_t maxValue = (1u << seed.Header.BitDepth) - 1;
    // Channels are derived from what libpng read: 12 samples in a row 4 pixels wide give 3.
    // Palette images keep one, the index, as no expansion was asked for.
    const size_t channels = read.SamplesPerRow / seed.Header.Width;
    const size_t sampleBytes = seed.Header.BitDepth == 16 ? 2 : 1;
    for (uint32_t y = 0; y < seed.Header.Height; ++y) {
      for (size_t i = 0; i < read.SamplesPerRow; ++i) {
        const uint8_t* at = read.Rows[y].data() + i * sampleBytes;
        const uint32_t sample = sampleBytes == 2 ? uint32_t{at[0]} << 8 | at[1] : at[0];
        // Samples of a pixel lie side by side: with 3 channels, sample 7 is channel 1 of the pixel
        // at x 2.
        const auto x = static_cast<uint32_t>(i / channels);
        ASSERT_EQ(sample, PngSeedSample(x, y, static_cast<int>(i % channels), maxValue))
            << "x " << x << " y " << y;
      }
    }
  }
}

TEST(PngSeedsTest, SeedsCoverEveryColourTypeBitDepthAndInterlacing) {
  std::vector<std::string> missing;
  const std::vector<TPngSeed> seeds = MakePngSeeds();
  struct TValid {
    int ColorType;
    std::vector<int> Depths;
  };
  // The combinations the PNG format allows; palette indices, for instance, stop at 8 bits.
  const TValid kValid[] = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const TValid& valid : kValid) {
    const int colorType = valid.ColorType;
    for (const int depth : valid.Depths) {
      const bool found = std::any_of(seeds.begin(), seeds.end(), [&](const TPngSeed& seed) {
        return seed.Header.ColorType == colorType && seed.Header.BitDepth == depth;
      });
      if (!found) missing.push_back(std::to_string(colorType) + "/" + std::to_string(depth));
    }
    // One interlaced seed of any depth is enough for a colour type.
    const bool interlaced = std::any_of(seeds.begin(), seeds.end(), [&](const TPngSeed& seed) {
      return seed.Header.ColorType == colorType && seed.Header.Interlace == 1;
    });
    if (!interlaced) missing.push_back(std::to_string(colorType) + " interlaced");
  }
  // Gaps are gathered first, so one failure names them all, in the form "3/4" for colour type 3 at
  // 4 bits.
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
