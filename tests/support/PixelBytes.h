#pragma once
// Pixels of four bytes between the order the tests' files hold (R,G,B,A) and the order
// the pictures hold (B,G,R,A): a copy with red and blue swapped, either way.

#include <cstdint>
#include <span>
#include <vector>

#include "system/RedBlueSwap.h"

inline std::vector<uint8_t> SwappedRedAndBlue(std::span<const uint8_t> pixels) {
  std::vector<uint8_t> swapped(pixels.begin(), pixels.end());
  if (!swapped.empty()) SwapRedAndBlueInRow(swapped.data(), swapped.size() / 4);
  return swapped;
}
