/*
 * Turns a picture of few colours into palette indices through a hash table from pixel to entry.
 * Collect fills the table and the colour list, and WriteRows looks each pixel up in it again, so
 * Collect must first have returned true for the same picture. Sorting renumbers colours and table
 * together through Reorder, and must come before the rows are written.
 */
#include "png/encode/PngPalette.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t PixelAt(const uint8_t* row, int x) {
  uint32_t pixel = 0;
  std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
  return pixel;
}

bool IsOpaque(uint32_t bgra) { return (bgra >> 24) == 0xFF; }

}  // namespace

size_t TPngPalette::Slot(uint32_t pixel) const {
  // The top 9 bits of the product give a slot from 0 to 511. At most 256 of the 512 slots are ever
  // filled, so the probe always meets an empty one and ends.
  size_t slot = (pixel * 0x9E3779B1u) >> 23;
  while (FSlotEntry[slot] >= 0 && FSlotPixel[slot] != pixel) slot = (slot + 1) % kSlots;
  return slot;
}

bool TPngPalette::Collect(const TPngPixels& image) {
  std::fill(std::begin(FSlotEntry), std::end(FSlotEntry), int16_t{-1});
  FCount = 0;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    uint32_t last = 0;
    for (int x = 0; x < image.Width(); ++x) {
      const uint32_t pixel = PixelAt(row, x);
      // Runs of one colour are most of a drawing: one comparison each.
      if (x > 0 && pixel == last) continue;
      last = pixel;
      const size_t slot = Slot(pixel);
      if (FSlotEntry[slot] >= 0) continue;
      // Reached only for a colour not yet in the table, so exactly 256 colours pass and the 257th
      // fails, leaving the entries unordered.
      if (FCount == kMaxColours) return false;
      FSlotPixel[slot] = pixel;
      FSlotEntry[slot] = static_cast<int16_t>(FCount);
      FColours[FCount++] = pixel;
    }
  }
  // Translucent entries first, each group in the order first seen.
  int order[kMaxColours];
  for (int i = 0; i < FCount; ++i) order[i] = i;
  std::stable_partition(order, order + FCount, [&](int i) { return !IsOpaque(FColours[i]); });
  Reorder(order);
  return true;
}

void TPngPalette::SortByAlpha() {
  int order[kMaxColours];
  for (int i = 0; i < FCount; ++i) order[i] = i;
  // Opaque entries have the highest alpha, 255, so they stay last and the translucent ones still
  // form a prefix.
  std::stable_sort(order, order + FCount,
                   [&](int a, int b) { return (FColours[a] >> 24) < (FColours[b] >> 24); });
  Reorder(order);
}

void TPngPalette::Reorder(const int* order) {
  int entryOf[kMaxColours];
  uint32_t sorted[kMaxColours];
  FTranslucent = 0;
  for (int i = 0; i < FCount; ++i) {
    // The inverse of order: with order {2, 0, 1}, old entry 2 becomes 0, 0 becomes 1 and 1 becomes
    // 2.
    entryOf[order[i]] = i;
    sorted[i] = FColours[order[i]];
    if (!IsOpaque(sorted[i])) ++FTranslucent;
  }
  std::copy(sorted, sorted + FCount, FColours);
  for (int16_t& entry : FSlotEntry) {
    if (entry >= 0) entry = static_cast<int16_t>(entryOf[entry]);
  }
}

int TPngPalette::BitDepth() const {
  if (FCount <= 2) return 1;
  if (FCount <= 4) return 2;
  if (FCount <= 16) return 4;
  return 8;
}

void TPngPalette::WriteRows(const TPngPixels& image, std::vector<uint8_t>& rows) const {
  const int depth = BitDepth();
  const size_t rowBytes = 1 + (static_cast<size_t>(image.Width()) * depth + 7) / 8;
  // The zeros serve as each row's filter byte and as the blank bits that the packed indices are
  // ORed into.
  rows.assign(rowBytes * static_cast<size_t>(image.Height()), 0);
  const int perByte = 8 / depth;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    uint8_t* out = rows.data() + rowBytes * static_cast<size_t>(y) + 1;
    uint32_t last = 0;
    unsigned entry = 0;
    for (int x = 0; x < image.Width(); ++x) {
      const uint32_t pixel = PixelAt(row, x);
      if (x == 0 || pixel != last) {
        last = pixel;
        entry = static_cast<unsigned>(FSlotEntry[Slot(pixel)]);
      }
      if (depth == 8) {
        out[x] = static_cast<uint8_t>(entry);
      } else {
        // At depth 2, pixel 5 is the second in byte 1, so its shift is 8 - 2 * 2 = 4.
        const int shift = 8 - depth * (x % perByte + 1);
        out[x / perByte] = static_cast<uint8_t>(out[x / perByte] | (entry << shift));
      }
    }
  }
}
