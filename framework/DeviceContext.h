#pragma once
// The drawing surface a canvas hands out (the stand-in for a device context): 32-bit
// pixels, bytes blue, green, red, fourth byte, row 0 on top. The picture operations draw
// into it.

#include <cstdint>

struct TDeviceContext {
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int Stride = 0;  // bytes from one row to the next
};
using HDC = TDeviceContext*;
