#pragma once
// The drawing surface a canvas hands out (the stand-in for a device context): 32-bit
// pixels, bytes blue, green, red, fourth byte, row 0 on top. The picture operations draw
// into it, in units of Scale device pixels each (a high-resolution screen's device pixel
// ratio, so that a drawing sized for the screen's logical pixels has all its detail).

#include <cstdint>

struct TDeviceContext {
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int Stride = 0;    // bytes from one row to the next
  double Scale = 1;  // device pixels per unit of the coordinates a drawing is given
};
using HDC = TDeviceContext*;
