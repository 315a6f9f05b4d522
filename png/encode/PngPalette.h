#pragma once
// Pictures of at most 256 colours written as a palette: one index a pixel, packed to 1, 2
// or 4 bits when the colours allow, with the colours in PLTE and their alpha in tRNS.
// The file holds the same pixels as an RGBA one, alpha included, at a quarter or less of
// the bytes to compress.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/PngPixels.h"

class TPngPalette {
 public:
  static constexpr int kMaxColours = 256;

  // Collects the picture's colours; false when it has more than kMaxColours. Colours
  // with alpha below 255 come first, so that tRNS lists only those.
  bool Collect(const TPngPixels& image);

  // Puts the entries in order of alpha, lowest first (translucent ones still in front),
  // so that a mask's indices rise and fall with its alpha.
  void SortByAlpha();

  int Count() const { return FCount; }
  // The entries with alpha below 255, at the front.
  int Translucent() const { return FTranslucent; }
  // 1, 2, 4 or 8: the fewest bits that index every colour.
  int BitDepth() const;
  // The B,G,R,A pixel of entry index.
  uint32_t Colour(int index) const { return FColours[index]; }

  // The rows as filter type 0 and packed indices, in PNG's order: the first pixel in the
  // highest bits of a byte. Throws std::bad_alloc.
  void WriteRows(const TPngPixels& image, std::vector<uint8_t>& rows) const;

 private:
  static constexpr size_t kSlots = 2 * kMaxColours;
  // An open table from pixel to entry; the entries in the order first seen until sorted.
  uint32_t FSlotPixel[kSlots] = {};
  int16_t FSlotEntry[kSlots] = {};
  uint32_t FColours[kMaxColours] = {};
  int FCount = 0;
  int FTranslucent = 0;

  size_t Slot(uint32_t pixel) const;
  // Makes entry order[i] entry i, FTranslucent counted anew.
  void Reorder(const int* order);
};
