#pragma once
// Writes BMP files for the tests, field by field, so that each test states exactly the
// file it reads: header form, depth, compression, row order, masks, colour table, gap
// and pixel bytes, and any field made wrong on purpose.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TBmpFixture {
  uint32_t InfoSize = 40;  // 12, 16, 40, 52, 56, 64, 108, 124, or any other on purpose
  int32_t Width = 1;
  int32_t Height = 1;  // number of rows; TopDown stores it negated
  bool TopDown = false;
  uint16_t Planes = 1;
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t ColoursUsed = 0;
  std::array<uint32_t, 4> Masks{};    // red, green, blue, alpha, in the header (52 and up)
  int MasksAfterHeader = 0;           // how many of Masks follow the header (40-byte form)
  std::vector<uint32_t> Palette;      // 0x00RRGGBB, written in the form's entry size
  uint32_t Gap = 0;                   // bytes of 0xEE between the table and the pixels
  std::optional<uint32_t> OffBits;    // default: where the pixels start
  std::optional<uint32_t> FileSize;   // default: the file's length
  std::optional<uint32_t> ImageSize;  // default: the pixel data's length
  int32_t Resolution = 2835;          // pixels per metre, both ways (72 dots per inch)
  std::string Signature = "BM";
  std::vector<uint8_t> Pixels;  // the pixel data as stored
};

std::vector<uint8_t> WriteBmp(const TBmpFixture& fixture);

// The stored form of pixel field values (palette index, 16-bit word, 0x00RRGGBB or
// 32-bit word), given row by row from the top: rows in file order, each padded to a
// multiple of four bytes.
std::vector<uint8_t> PackRows(int width, int height, int bitCount, bool topDown,
                              const std::vector<uint32_t>& values);

// A pixel of the decoded raster as a little-endian word.
constexpr uint32_t Bgra(uint32_t blue, uint32_t green, uint32_t red, uint32_t fourth) {
  return blue | (green << 8) | (red << 16) | (fourth << 24);
}
