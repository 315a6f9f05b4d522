/*
 * Checks bit-field masks and turns each into a shift, a field and a table of 8-bit levels.
 */
#include "bmp/BmpMasks.h"

#include <bit>
#include <cstdint>

bool BmpMaskIsUsable(uint32_t mask, int bitCount) {
  if (mask == 0) return true;
  // Shifting a 32-bit value by 32 is undefined, hence the first test.
  if (bitCount < 32 && (mask >> bitCount) != 0) return false;
  // A contiguous run is now 2^n - 1, sharing no bit with its successor: 31 & 32 is 0, but 5 & 6 is
  // 4.
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

namespace {

TBmpChannel MakeChannel(uint32_t mask) {
  TBmpChannel channel;
  if (mask == 0) return channel;  // Field 0 always picks Levels[0], which is 0
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  if (bits > 8) {
    shift += bits - 8;
    bits = 8;
  }
  const uint32_t top = (uint32_t{1} << bits) - 1;
  channel.Shift = shift;
  channel.Field = top;
  for (uint32_t level = 0; level <= top; ++level) {
    // Adding top / 2 rounds to nearest: of 5 bits, level 16 gives 4095 / 31 = 132.
    channel.Levels[level] = static_cast<uint8_t>((level * 255 + top / 2) / top);
  }
  return channel;
}

}  // namespace

TBmpChannels MakeBmpChannels(const TBmpMasks& masks) {
  return {MakeChannel(masks.Red), MakeChannel(masks.Green), MakeChannel(masks.Blue),
          MakeChannel(masks.Alpha)};
}
