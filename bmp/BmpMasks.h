#pragma once
// Bit-field masks: which masks can be decoded, and the tables that turn a masked field
// into an 8-bit channel.

#include <array>
#include <cstdint>

#include "bmp/BmpHeaders.h"

// A mask is usable when its set bits are one contiguous run inside the pixel's bitCount
// bits (or it is 0: the channel is absent).
bool BmpMaskIsUsable(uint32_t mask, int bitCount);

// One channel of a masked pixel: ((pixel >> Shift) & Field) indexes Levels, the 8-bit
// value. Fields wider than 8 bits keep their top 8 bits; narrower ones are widened to
// the full 0..255 range, rounded to the nearest level.
struct TBmpChannel {
  int Shift = 0;
  uint32_t Field = 0;
  std::array<uint8_t, 256> Levels{};

  uint32_t Value(uint32_t pixel) const { return Levels[(pixel >> Shift) & Field]; }
};

struct TBmpChannels {
  TBmpChannel Red, Green, Blue, Alpha;

  // Bytes blue, green, red, fourth byte, read as a little-endian word.
  uint32_t Pixel(uint32_t pixel) const {
    return Blue.Value(pixel) | (Green.Value(pixel) << 8) | (Red.Value(pixel) << 16) |
           (Alpha.Value(pixel) << 24);
  }
};

TBmpChannels MakeBmpChannels(const TBmpMasks& masks);
