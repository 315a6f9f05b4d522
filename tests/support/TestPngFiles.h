#pragma once
// PNG files made and read by libpng directly, independently of the picture operations,
// so that the encoder is checked by a reader it does not share and the decoder by files
// it did not write.

#include <png.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct TPngLayout {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int BitDepth = 8;
  bool Interlaced = false;
  // Width * Height * channels samples, row 0 first, each within the bit depth.
  std::vector<uint16_t> Samples;
  std::vector<png_color> Palette;
  std::vector<uint8_t> PaletteAlpha;             // tRNS of a palette file
  std::optional<png_color_16> TransparentColor;  // tRNS of a gray or RGB file
};

std::vector<uint8_t> WritePngForTest(const TPngLayout& layout);

// Samples per pixel of a PNG colour type.
int PngChannels(int colorType);

struct TRgbaImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Rgba;  // straight alpha
};

// Reads a file of the layouts picnote writes (8-bit RGBA, 8-bit grey with or without
// alpha, or a palette of any depth with or without alpha) with libpng's own reader, as
// 8-bit RGBA; false when libpng refuses it or it has another layout.
bool ReadRgbaPngWithLibpng(std::span<const uint8_t> bytes, TRgbaImage& image);

// The big-endian 32-bit value at offset; throws std::out_of_range past the end.
uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t offset);
