#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/GdiPlus.h"
#include "png/decode/PngHollowFileCheck.h"
#include "png/decode/PngSurvey.h"
#include "system/Limits.h"
#include "system/Sanitizers.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/HandMadePng.h"
#include "tests/support/TestPngFiles.h"

namespace {

class PngDecodeTest : public TGdiplusTest {};

// A file of the colour type and depth with samples spread over the whole range, the
// first pixel repeating the transparent colour when there is one.
TPngLayout Layout(int colorType, int bitDepth, bool interlaced = false, uint32_t width = 7,
                  uint32_t height = 5) {
  TPngLayout layout;
  layout.Width = width;
  layout.Height = height;
  layout.ColorType = colorType;
  layout.BitDepth = bitDepth;
  layout.Interlaced = interlaced;
  const uint32_t top = (1u << bitDepth) - 1;
  const size_t count = size_t{width} * height * PngChannels(colorType);
  uint32_t state = 99;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    // The extremes first, then values from all over the range.
    layout.Samples.push_back(static_cast<uint16_t>(i == 0   ? 0
                                                   : i == 1 ? top
                                                            : (state >> 8) % (top + 1)));
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    for (uint32_t i = 0; i <= top; ++i) {
      layout.Palette.push_back({static_cast<png_byte>(i * 40 + 3),
                                static_cast<png_byte>(255 - i * 9), static_cast<png_byte>(i * 77)});
    }
  }
  return layout;
}

TPngLayout WithPaletteAlpha(TPngLayout layout, std::vector<uint8_t> alpha) {
  layout.PaletteAlpha = std::move(alpha);
  return layout;
}

// Makes the first pixel's colour the transparent one (it then appears at least once).
TPngLayout WithTransparentColor(TPngLayout layout) {
  png_color_16 color{};
  if (layout.ColorType == PNG_COLOR_TYPE_GRAY) {
    color.gray = layout.Samples[0];
  } else {
    color.red = layout.Samples[0];
    color.green = layout.Samples[1];
    color.blue = layout.Samples[2];
    // Another pixel with the same colour, away from the first.
    std::copy(layout.Samples.begin(), layout.Samples.begin() + 3, layout.Samples.end() - 3);
  }
  layout.TransparentColor = color;
  return layout;
}

uint8_t To8Bits(uint32_t sample, int bitDepth) {
  if (bitDepth == 16) return static_cast<uint8_t>(std::lround(sample / 257.0));
  return static_cast<uint8_t>(sample * 255 / ((1u << bitDepth) - 1));
}

// What a file holds, worked out from its samples: B,G,R,A, straight alpha.
std::vector<uint8_t> ExpectedPixels(const TPngLayout& layout) {
  const int channels = PngChannels(layout.ColorType);
  std::vector<uint8_t> out;
  for (size_t pixel = 0; pixel < size_t{layout.Width} * layout.Height; ++pixel) {
    const uint16_t* s = &layout.Samples[pixel * channels];
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    switch (layout.ColorType) {
      case PNG_COLOR_TYPE_PALETTE:
        red = layout.Palette[s[0]].red;
        green = layout.Palette[s[0]].green;
        blue = layout.Palette[s[0]].blue;
        if (s[0] < layout.PaletteAlpha.size()) alpha = layout.PaletteAlpha[s[0]];
        break;
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        red = green = blue = To8Bits(s[0], layout.BitDepth);
        if (channels == 2) alpha = To8Bits(s[1], layout.BitDepth);
        if (layout.TransparentColor && s[0] == layout.TransparentColor->gray) alpha = 0;
        break;
      default:
        red = To8Bits(s[0], layout.BitDepth);
        green = To8Bits(s[1], layout.BitDepth);
        blue = To8Bits(s[2], layout.BitDepth);
        if (channels == 4) alpha = To8Bits(s[3], layout.BitDepth);
        if (layout.TransparentColor && s[0] == layout.TransparentColor->red &&
            s[1] == layout.TransparentColor->green && s[2] == layout.TransparentColor->blue) {
          alpha = 0;
        }
        break;
    }
    out.insert(out.end(), {blue, green, red, alpha});
  }
  return out;
}

TEST_F(PngDecodeTest, DecodesEveryKindOfPng) {
  const struct {
    const char* Name;
    TPngLayout Png;
  } cases[] = {
      {"gray 1", Layout(PNG_COLOR_TYPE_GRAY, 1)},
      {"gray 2", Layout(PNG_COLOR_TYPE_GRAY, 2)},
      {"gray 4", Layout(PNG_COLOR_TYPE_GRAY, 4)},
      {"gray 8", Layout(PNG_COLOR_TYPE_GRAY, 8)},
      {"gray 16", Layout(PNG_COLOR_TYPE_GRAY, 16)},
      {"gray 4 with tRNS", WithTransparentColor(Layout(PNG_COLOR_TYPE_GRAY, 4))},
      {"gray 16 with tRNS", WithTransparentColor(Layout(PNG_COLOR_TYPE_GRAY, 16))},
      {"gray and alpha 8", Layout(PNG_COLOR_TYPE_GRAY_ALPHA, 8)},
      {"gray and alpha 16", Layout(PNG_COLOR_TYPE_GRAY_ALPHA, 16)},
      {"RGB 8", Layout(PNG_COLOR_TYPE_RGB, 8)},
      {"RGB 16", Layout(PNG_COLOR_TYPE_RGB, 16)},
      {"RGB 8 with tRNS", WithTransparentColor(Layout(PNG_COLOR_TYPE_RGB, 8))},
      {"RGB 16 with tRNS", WithTransparentColor(Layout(PNG_COLOR_TYPE_RGB, 16))},
      {"RGBA 8", Layout(PNG_COLOR_TYPE_RGB_ALPHA, 8)},
      {"RGBA 16", Layout(PNG_COLOR_TYPE_RGB_ALPHA, 16)},
      {"palette 1", Layout(PNG_COLOR_TYPE_PALETTE, 1)},
      {"palette 2 with tRNS", WithPaletteAlpha(Layout(PNG_COLOR_TYPE_PALETTE, 2), {0, 128})},
      {"palette 4", Layout(PNG_COLOR_TYPE_PALETTE, 4)},
      {"palette 8 with tRNS",
       WithPaletteAlpha(Layout(PNG_COLOR_TYPE_PALETTE, 8), {10, 0, 255, 77})},
      {"interlaced RGBA 8", Layout(PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 13, 11)},
      {"interlaced gray 2", Layout(PNG_COLOR_TYPE_GRAY, 2, true, 9, 9)},
      {"interlaced palette 4 with tRNS",
       WithPaletteAlpha(Layout(PNG_COLOR_TYPE_PALETTE, 4, true, 10, 3), {1, 2, 3})},
      {"interlaced RGB 16, one pixel", Layout(PNG_COLOR_TYPE_RGB, 16, true, 1, 1)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    const std::vector<uint8_t> file = WritePngForTest(test.Png);
    ASSERT_FALSE(file.empty());
    GpStatus status = GpStatus::GenericError;
    GpBitmapPtr picture = DecodeFromBytes(file, status);
    ASSERT_EQ(status, GpStatus::Ok);
    EXPECT_EQ(PicturePixels(picture.get()), ExpectedPixels(test.Png));
  }
}

// Chunk surgery on a good file. Offsets: signature 0..8, IHDR 8..33 (data at 16).
std::vector<uint8_t> GoodFile() {
  return WritePngForTest(Layout(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 20, 20));
}

size_t FindChunk(const std::vector<uint8_t>& file, const char* type) {
  for (size_t offset = 8; offset + 8 <= file.size();) {
    if (std::memcmp(file.data() + offset + 4, type, 4) == 0) return offset;
    offset += 12 + BigEndian32(file, offset);
  }
  return file.size();
}

void PutBigEndian32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void FixCrc(std::vector<uint8_t>& file, size_t chunk) {
  const uint32_t length = BigEndian32(file, chunk);
  PutBigEndian32(file, chunk + 8 + length,
                 static_cast<uint32_t>(crc32(0, file.data() + chunk + 4, length + 4)));
}

std::vector<uint8_t> WithIhdr(uint32_t width, uint32_t height, uint8_t bitDepth,
                              uint8_t colorType) {
  std::vector<uint8_t> file = GoodFile();
  PutBigEndian32(file, 16, width);
  PutBigEndian32(file, 20, height);
  file[24] = bitDepth;
  file[25] = colorType;
  FixCrc(file, 8);
  return file;
}

std::vector<uint8_t> Cut(size_t length) {
  std::vector<uint8_t> file = GoodFile();
  file.resize(length);
  return file;
}

// A tEXt chunk inserted after IHDR, its CRC left wrong when damaged.
std::vector<uint8_t> WithTextChunk(bool damaged) {
  std::vector<uint8_t> file = GoodFile();
  const uint8_t chunk[] = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0, 0, 0, 0};
  file.insert(file.begin() + 33, std::begin(chunk), std::end(chunk));
  if (!damaged) FixCrc(file, 33);
  return file;
}

// B,G,R,A pixels as libpng's own transforms expand a file, for files whose samples lie
// outside what the palette or the depth defines; empty when libpng refuses the file.
std::vector<uint8_t> ExpandedByLibpng(const std::vector<uint8_t>& file) {
  struct TSource {
    const std::vector<uint8_t>* File;
    size_t Position;
  } source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                           [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, [](png_structp reader, png_bytep out, size_t count) {
      auto* from = static_cast<TSource*>(png_get_io_ptr(reader));
      if (count > from->File->size() - from->Position) png_error(reader, "cut short");
      std::memcpy(out, from->File->data() + from->Position, count);
      from->Position += count;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    pixels.resize(size_t{width} * 4 * png_get_image_height(png, info));
    for (size_t at = 0; at < pixels.size(); at += size_t{width} * 4) rows.push_back(&pixels[at]);
    png_read_image(png, rows.data());
  } else {
    pixels.clear();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

// Samples that the palette or the depth does not cover: an index past the palette, fewer
// alpha values than colours, a transparent gray wider than the depth.
TEST_F(PngDecodeTest, SamplesOutsideThePaletteOrTheDepthDecodeAsLibpngExpandsThem) {
  TPngLayout shortAlpha = WithPaletteAlpha(Layout(PNG_COLOR_TYPE_PALETTE, 4, true, 6, 7), {9});
  const struct {
    const char* Name;
    TPngLayout Png;
  } cases[] = {
      {"fewer alpha values than colours", shortAlpha},
      {"gray 1", WithTransparentColor(Layout(PNG_COLOR_TYPE_GRAY, 1, false, 8, 3))},
      {"interlaced gray 4", WithTransparentColor(Layout(PNG_COLOR_TYPE_GRAY, 4, true, 5, 5))},
  };
  // libpng's writer refuses indices past the palette: the palette is cut down after.
  std::vector<uint8_t> shortPalette =
      WritePngForTest(Layout(PNG_COLOR_TYPE_PALETTE, 2, false, 9, 4));
  const size_t palette = FindChunk(shortPalette, "PLTE");
  PutBigEndian32(shortPalette, palette, 6);
  shortPalette.erase(shortPalette.begin() + static_cast<ptrdiff_t>(palette + 14),
                     shortPalette.begin() + static_cast<ptrdiff_t>(palette + 20));
  FixCrc(shortPalette, palette);

  std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"indices past a palette of 2", shortPalette}};
  for (const auto& test : cases) {
    std::vector<uint8_t> file = WritePngForTest(test.Png);
    // The writer refuses a transparent gray wider than the depth: it is widened after.
    if (const size_t chunk = FindChunk(file, "tRNS"); test.Png.TransparentColor) {
      file[chunk + 8] = 0x01;
      file[chunk + 9] = static_cast<uint8_t>(file[chunk + 9] + 2);
      FixCrc(file, chunk);
    }
    files.emplace_back(test.Name, file);
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> expected = ExpandedByLibpng(file);
    ASSERT_FALSE(expected.empty());
    GpStatus status = GpStatus::GenericError;
    GpBitmapPtr picture = DecodeFromBytes(file, status);
    ASSERT_EQ(status, GpStatus::Ok);
    EXPECT_EQ(PicturePixels(picture.get()), expected);
  }
}

TEST_F(PngDecodeTest, DamagedAndForeignBytesGiveAPictureWithNoImage) {
  const std::vector<uint8_t> good = GoodFile();
  const size_t idat = FindChunk(good, "IDAT");
  const size_t iend = FindChunk(good, "IEND");
  ASSERT_LT(iend, good.size());

  std::vector<uint8_t> badIdatCrc = good;
  badIdatCrc[idat + 8 + BigEndian32(good, idat)] ^= 1;
  std::vector<uint8_t> badIdatData = good;
  badIdatData[idat + 8 + BigEndian32(good, idat) / 2] ^= 0x55;
  FixCrc(badIdatData, idat);
  std::vector<uint8_t> badIhdrCrc = good;
  badIhdrCrc[29] ^= 1;
  std::vector<uint8_t> wrongSignature = good;
  wrongSignature[3] = 'g';
  // The rows in IDAT chunks of 100 bytes: the last one is read only after the last row.
  std::vector<uint8_t> badLastIdatCrc =
      PngAroundStream({20, 20, 8, PNG_COLOR_TYPE_RGB_ALPHA, false},
                      ZlibStreamWithZeros(InflatedIdat(good), 0), 100);
  badLastIdatCrc[FindChunk(badLastIdatCrc, "IEND") - 1] ^= 1;
  std::vector<uint8_t> badPaletteCrc = WritePngForTest(Layout(PNG_COLOR_TYPE_PALETTE, 2));
  badPaletteCrc[FindChunk(badPaletteCrc, "IDAT") - 1] ^= 1;
  std::vector<uint8_t> trailing = good;
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});

  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    GpStatus Expected;
  } cases[] = {
      {"no bytes", {}, GpStatus::UnknownImageFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, GpStatus::UnknownImageFormat},
      {"signature with one byte wrong", wrongSignature, GpStatus::UnknownImageFormat},
      {"signature only", Cut(8), GpStatus::GenericError},
      {"cut inside IHDR", Cut(20), GpStatus::GenericError},
      {"cut after IHDR", Cut(33), GpStatus::GenericError},
      {"cut inside IDAT", Cut(idat + 8 + BigEndian32(good, idat) / 2), GpStatus::GenericError},
      {"cut before the IDAT CRC", Cut(idat + 8 + BigEndian32(good, idat)), GpStatus::GenericError},
      {"IDAT CRC wrong", badIdatCrc, GpStatus::GenericError},
      {"compressed data damaged", badIdatData, GpStatus::GenericError},
      {"IHDR CRC wrong", badIhdrCrc, GpStatus::GenericError},
      {"CRC of the last IDAT wrong", badLastIdatCrc, GpStatus::GenericError},
      {"PLTE CRC wrong", badPaletteCrc, GpStatus::GenericError},
      {"bit depth 3", WithIhdr(20, 20, 3, 6), GpStatus::GenericError},
      {"colour type 5", WithIhdr(20, 20, 8, 5), GpStatus::GenericError},
      {"palette at 16 bits", WithIhdr(20, 20, 16, 3), GpStatus::GenericError},
      {"width 0", WithIhdr(0, 20, 8, 6), GpStatus::GenericError},
      {"width past 2^31", WithIhdr(0x80000000u, 20, 8, 6), GpStatus::GenericError},
      {"wider than the limit", WithIhdr(kMaxPictureSide + 1, 1, 8, 6), GpStatus::ValueOverflow},
      {"more pixels than the limit", WithIhdr(20000, 20000, 8, 6), GpStatus::ValueOverflow},
      // At the limit, but a few hundred bytes cannot hold 1 GiB of pixels: refused before
      // the gigabyte is asked for.
      {"far too little data for the size", WithIhdr(16384, 16384, 8, 6), GpStatus::GenericError},
      {"pixels one row short", WithIhdr(20, 21, 8, 6), GpStatus::GenericError},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    ExpectPictureWithNoImage(test.Bytes, test.Expected);
  }

  // Damage that leaves the image whole does not lose it.
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } wholeCases[] = {
      {"IEND missing", Cut(iend)},
      {"bytes after IEND", trailing},
      {"text chunk", WithTextChunk(false)},
      {"text chunk with a wrong CRC", WithTextChunk(true)},
  };
  GpStatus status = GpStatus::GenericError;
  const std::vector<uint8_t> expected = PicturePixels(DecodeFromBytes(good, status).get());
  for (const auto& test : wholeCases) {
    SCOPED_TRACE(test.Name);
    GpBitmapPtr picture = DecodeFromBytes(test.Bytes, status);
    EXPECT_EQ(status, GpStatus::Ok);
    EXPECT_EQ(PicturePixels(picture.get()), expected);
  }
}

// Reading stops once the last row is out, wherever that falls among the chunks; what the
// stream holds after it, even a gigabyte of zeros, changes nothing.
TEST_F(PngDecodeTest, DataAfterTheLastRowChangesNothing) {
  const TPngLayout layouts[] = {
      Layout(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 9, 6),
      Layout(PNG_COLOR_TYPE_GRAY, 1, false, 3, 1),
      Layout(PNG_COLOR_TYPE_GRAY, 16, true, 9, 9),
      WithPaletteAlpha(Layout(PNG_COLOR_TYPE_PALETTE, 4, true, 10, 3), {1, 2, 3}),
      Layout(PNG_COLOR_TYPE_RGB, 8, true, 1, 2),
  };
  const struct {
    uint64_t Zeros;
    size_t IdatBytes;
  } tails[] = {{0, 7}, {0, 1 << 16}, {1, 5}, {20000, 64}, {uint64_t{1} << 30, 1 << 16}};
  for (const TPngLayout& layout : layouts) {
    const std::vector<uint8_t> rows = InflatedIdat(WritePngForTest(layout));
    ASSERT_FALSE(rows.empty());
    const THandMadePngHeader header{layout.Width, layout.Height,
                                    static_cast<uint8_t>(layout.BitDepth),
                                    static_cast<uint8_t>(layout.ColorType), layout.Interlaced};
    for (const auto& tail : tails) {
      SCOPED_TRACE(testing::Message() << layout.Width << "x" << layout.Height << " type "
                                      << layout.ColorType << ", " << tail.Zeros << " zeros");
      std::vector<uint8_t> file =
          PngAroundStream(header, ZlibStreamWithZeros(rows, tail.Zeros), tail.IdatBytes);
      // The palette and its transparency between IHDR and the first IDAT.
      const std::vector<uint8_t> written = WritePngForTest(layout);
      file.insert(file.begin() + 33, written.begin() + 33,
                  written.begin() + static_cast<ptrdiff_t>(FindChunk(written, "IDAT")));
      GpStatus status = GpStatus::GenericError;
      GpBitmapPtr picture = DecodeFromBytes(file, status);
      ASSERT_EQ(status, GpStatus::Ok);
      EXPECT_EQ(PicturePixels(picture.get()), ExpectedPixels(layout));
    }
  }
}

// A picture larger than a damaged file may cost is decoded only after its stream has been
// inflated once, which must change nothing: each file gets the answer libpng gives it when
// made long enough, by bytes after IEND that nothing reads, to be decoded without the
// check. Damage within the rows is caught by the check, damage after them is libpng's to
// judge.
TEST_F(PngDecodeTest, LargePicturesGetTheSameAnswerAfterTheStreamCheck) {
  constexpr uint32_t kSide = 4096;
  // Stored rows, enough compressed bytes for the size, then a run of zeros.
  const std::vector<uint8_t> stored(8192, 0);
  for (const bool interlaced : {false, true}) {
    const THandMadePngHeader header{kSide, kSide, 1, PNG_COLOR_TYPE_GRAY, interlaced};
    const uint64_t zeros = PngRawBytes(header) - stored.size();
    std::vector<uint8_t> whole = ZlibStreamWithZeros(stored, zeros);
    std::vector<uint8_t> wrongAdler = whole;
    wrongAdler.back() ^= 1;
    std::vector<uint8_t> noAdler(whole.begin(), whole.end() - 4);
    std::vector<uint8_t> garbageAfter = whole;
    garbageAfter.insert(garbageAfter.end(), 300, 0x5A);
    const struct {
      const char* Name;
      std::vector<uint8_t> Stream;
      std::optional<bool> Decodes;  // as libpng reads the file; unset: as its buffering falls
    } cases[] = {
        {"whole", whole, true},
        {"damaged halfway", ZlibStreamDamagedAfter(stored, zeros / 2), false},
        {"damaged one byte before the end of the rows", ZlibStreamDamagedAfter(stored, zeros - 1),
         false},
        {"ending halfway", ZlibStreamWithZeros(stored, zeros / 2), false},
        {"ending one byte short", ZlibStreamWithZeros(stored, zeros - 1), false},
        {"cut halfway",
         {whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2)},
         false},
        {"damaged right after the rows", ZlibStreamDamagedAfter(stored, zeros), std::nullopt},
        {"garbage after the end", garbageAfter, true},
        {"Adler-32 wrong", wrongAdler, std::nullopt},
        {"no Adler-32", noAdler, true},
    };
    for (const auto& test : cases) {
      SCOPED_TRACE(testing::Message() << test.Name << (interlaced ? ", interlaced" : ""));
      for (const size_t idatBytes : {size_t{1000}, size_t{1} << 16}) {
        const std::vector<uint8_t> file = PngAroundStream(header, test.Stream, idatBytes);
        ASSERT_TRUE(PictureNeedsHollowFileCheck(kSide, kSide, file.size()));
        std::vector<uint8_t> unchecked = file;
        while (PictureNeedsHollowFileCheck(kSide, kSide, unchecked.size())) {
          unchecked.resize(unchecked.size() + (size_t{1} << 20), 0);
        }
        GpStatus status = GpStatus::Ok;
        GpBitmapPtr picture = DecodeFromBytes(file, status);
        GpStatus referenceStatus = GpStatus::Ok;
        GpBitmapPtr reference = DecodeFromBytes(unchecked, referenceStatus);
        if (test.Decodes) {
          EXPECT_EQ(referenceStatus == GpStatus::Ok, *test.Decodes);
        }
        ASSERT_EQ(status, referenceStatus);
        if (status == GpStatus::Ok) {
          EXPECT_TRUE(PicturePixels(picture.get()) == PicturePixels(reference.get()));
        }
      }
    }
  }
}

// A row whose filter type libpng does not know fails the decode there, as a damaged
// stream does: the stream check must find it too, before the picture is taken, or a file
// of a few kilobytes costs every row of a large picture decoded before that one.
TEST_F(PngDecodeTest, AnUnknownFilterTypeLateInTheRowsCostsNoneOfThePicture) {
  if (!kResidentMemoryMeasurable) {
    GTEST_SKIP() << "the sanitizer's shadow memory swamps the measure";
  }
  constexpr uint32_t kSide = 4096;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const THandMadePngHeader header{kSide, kSide, 1, PNG_COLOR_TYPE_GRAY, interlaced};
    std::vector<uint8_t> rows(PngRawBytes(header), 0);
    // The last row of the last pass is a whole row of the picture either way.
    rows[rows.size() - (1 + kSide / 8)] = 5;
    std::vector<uint8_t> stream(compressBound(static_cast<uLong>(rows.size())));
    uLongf length = static_cast<uLongf>(stream.size());
    ASSERT_EQ(compress2(stream.data(), &length, rows.data(), static_cast<uLong>(rows.size()), 9),
              Z_OK);
    stream.resize(length);
    const std::vector<uint8_t> file = PngAroundStream(header, stream);
    ASSERT_TRUE(PictureNeedsHollowFileCheck(kSide, kSide, file.size()));
    ExpectDecodeFailsWithin(
        file, static_cast<size_t>(HollowFileBudget(static_cast<int64_t>(file.size()))));
  }
}

TEST_F(PngDecodeTest, TheSurveyNeedsEnoughCompressedDataForTheSize) {
  TPngSurvey survey;
  EXPECT_EQ(SurveyPng(GoodFile(), survey), TPngError::None);
  EXPECT_EQ(survey.Width, 20u);
  EXPECT_EQ(survey.ColorType, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_GT(survey.CompressedBytes, 0u);
  // 1600 bytes of pixels need at least 2 compressed bytes; 20000 x 20000 is refused by
  // size before its data is looked at.
  EXPECT_EQ(SurveyPng(WithIhdr(8000, 8000, 8, 6), survey), TPngError::Malformed);
  EXPECT_EQ(SurveyPng(WithIhdr(20000, 20000, 8, 6), survey), TPngError::OverLimit);
}

TEST_F(PngDecodeTest, ReadsFromTheStreamsPositionToItsEnd) {
  const TPngLayout layout = Layout(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 300, 300);
  const std::vector<uint8_t> file = WritePngForTest(layout);
  ASSERT_GT(file.size(), size_t{64} * 1024 * 3);  // past the first buffer, twice

  TMemoryStream memory;
  memory.Write("prefix", 6);
  memory.Write(file.data(), static_cast<int64_t>(file.size()));
  memory.SetPosition(6);
  TStreamAdapter adapter(memory);
  GpBitmapPtr picture;
  ASSERT_EQ(GdipCreateBitmapFromStream(&adapter, &picture), GpStatus::Ok);
  EXPECT_EQ(PicturePixels(picture.get()), ExpectedPixels(layout));
  EXPECT_EQ(memory.Position(), static_cast<int64_t>(6 + file.size()));

  // A stream that delivers a little at a time gives everything, whatever length it
  // claims: none, far too little, a little too much, far too much.
  const auto length = static_cast<int64_t>(file.size());
  for (const int64_t claimed : {int64_t{-1}, int64_t{100}, length + 1, int64_t{1} << 40}) {
    SCOPED_TRACE(claimed);
    TTricklingStream trickle(file, 1000, claimed);
    ASSERT_EQ(GdipCreateBitmapFromStream(&trickle, &picture), GpStatus::Ok);
    EXPECT_EQ(PicturePixels(picture.get()), ExpectedPixels(layout));
  }
}

}  // namespace
