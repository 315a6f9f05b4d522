// Writes the seed corpus of the BMP reader's fuzz target into the folder given on the
// command line: small files of every header form, depth and encoding, and a few cut
// short or spoilt. The fuzzer's own finds, merged to a minimal set that keeps all they
// cover, live in fuzzed/ beside them, with any crasher it ever finds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/BmpWriter.h"

namespace {

// Opens with trunc, so a second run into the same folder replaces each seed instead of adding to
// it. The name comes without its extension: "rle8" becomes rle8.bmp.
void Save(const std::filesystem::path& folder, const std::string& name,
          const std::vector<uint8_t>& bytes) {
  std::ofstream file(folder / (name + ".bmp"), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Depths up to 8 get a full table of 2^bitCount colours, so no pixel value can fall outside it;
// deeper ones get none. Callers then change single fields of the result to reach the special
// forms.
TBmpFixture Uncompressed(uint32_t infoSize, uint16_t bitCount, bool topDown) {
  TBmpFixture f;
  f.InfoSize = infoSize;
  f.Width = 5;
  f.Height = 3;
  f.TopDown = topDown;
  f.BitCount = bitCount;
  if (bitCount <= 8) {
    for (uint32_t i = 0; i < (1u << bitCount); ++i) f.Palette.push_back(i * 0x010203u);
  }
  std::vector<uint32_t> values;
  // The product is spread over 32 bits and its top bitCount bits are kept, so each value fits its
  // pixel: at 4 bits, i = 1 gives 9. The depth must be 1 to 32, since a shift by 32 is undefined.
  for (uint32_t i = 0; i < 15; ++i) values.push_back((i * 0x9E3779B1u) >> (32 - bitCount));
  f.Pixels = PackRows(5, 3, bitCount, topDown, values);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  for (uint32_t infoSize : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    for (uint16_t bitCount : {1, 2, 4, 8, 16, 24, 32}) {
      // Of these depths just 24 divides by 3, so it alone is stored top-down. The 12-byte header
      // is left out because its height is unsigned and cannot be negative.
      const bool topDown = infoSize != 12 && bitCount % 3 == 0;
      Save(folder, "h" + std::to_string(infoSize) + "-" + std::to_string(bitCount),
           WriteBmp(Uncompressed(infoSize, bitCount, topDown)));
    }
  }

  TBmpFixture masked = Uncompressed(40, 16, false);
  masked.Compression = 3;
  masked.Masks = {0xF800, 0x07E0, 0x001F, 0};
  // A 40-byte header has no mask fields of its own, so the three masks follow it; the 124-byte one
  // below holds its masks inside.
  masked.MasksAfterHeader = 3;
  Save(folder, "masks-565", WriteBmp(masked));
  masked = Uncompressed(124, 32, false);
  masked.Compression = 3;
  masked.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
  Save(folder, "masks-1010102", WriteBmp(masked));
  masked = Uncompressed(40, 32, true);
  masked.Compression = 6;
  masked.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  masked.MasksAfterHeader = 4;
  Save(folder, "masks-alpha-after-header", WriteBmp(masked));

  TBmpFixture rle = Uncompressed(40, 8, false);
  rle.Compression = 1;
  // A run of three 1s, then three literal pixels with a zero byte that pads them to an even
  // length. An end of line, a move by (1, 1), two more runs and the end mark follow.
  rle.Pixels = {3, 1, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 0, 5, 6, 0, 1};
  Save(folder, "rle8", WriteBmp(rle));
  rle = Uncompressed(40, 4, false);
  rle.Compression = 2;
  // Each byte holds two pixels: the run 5, 0x12 gives 1 2 1 2 1, and the five literals take three
  // bytes and one of padding.
  rle.Pixels = {5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 2, 1, 0, 4, 0x67, 0, 1};
  Save(folder, "rle4", WriteBmp(rle));

  TBmpFixture shortTable = Uncompressed(40, 8, false);
  shortTable.ColoursUsed = 3;
  // The pixels still use all 8 bits, so many point past the three colours left: the second value
  // is 0x9E, or 158.
  shortTable.Palette.resize(3);
  Save(folder, "short-table", WriteBmp(shortTable));
  TBmpFixture gap = Uncompressed(40, 24, false);
  gap.Gap = 10;
  Save(folder, "offset-gap", WriteBmp(gap));
  std::vector<uint8_t> cut = WriteBmp(Uncompressed(40, 24, false));
  // Three rows of 16 bytes make 48; losing 20 leaves one whole row and 12 bytes of the next.
  cut.resize(cut.size() - 20);
  Save(folder, "cut-pixels", cut);
  // Leaves the 14-byte file header and 16 of the 40 bytes of the info header.
  cut.resize(30);
  Save(folder, "cut-header", cut);
  Save(folder, "empty", {});
  return 0;
}
