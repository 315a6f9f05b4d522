#pragma once
// Undoes the PNG row filters of an 8-bit RGBA or RGB row and writes it as the picture's
// B,G,R,A.

#include <cstddef>
#include <cstdint>

// filter is the row's filter type (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth, at most 4);
// filtered holds 4 * width bytes in R,G,B,A order; above is the unfiltered row above in
// B,G,R,A order, needed by Up, Average and Paeth only (a band never starts with those).
// The filters work on each byte with the same byte of the pixel to its left and above, so
// they are undone just as well with red and blue swapped first, which is how the picture
// holds them.
void UnfilterRgbaRowToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                           uint8_t* out, size_t width);

// The same on plain bytes, as a processor without SSE2 runs it; compiled on every one, so
// that the tests check it beside the vector path.
void UnfilterRgbaRowToBgraPortable(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                   uint8_t* out, size_t width);

// The same for an 8-bit RGB row: filtered holds 3 * width bytes in R,G,B order, above is
// the row above as the picture holds it (B,G,R,A, whatever its alpha), and every pixel is
// written opaque.
void UnfilterRgbRowToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                          uint8_t* out, size_t width);
void UnfilterRgbRowToBgraPortable(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                  uint8_t* out, size_t width);
