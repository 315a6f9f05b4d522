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
//
// A piece is pixels begin .. end - 1 of the row (filtered, above and out still point at
// the row's start), for a row unfiltered a piece at a time beside the row above: the
// pixel left of begin must be unfiltered in out already, and above must hold pixels up to
// end - 1 (from begin - 1 for Paeth).
void UnfilterRgbaPieceToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                             uint8_t* out, size_t begin, size_t end);
inline void UnfilterRgbaRowToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                  uint8_t* out, size_t width) {
  UnfilterRgbaPieceToBgra(filter, filtered, above, out, 0, width);
}

// The same on plain bytes, as a processor without SSE2 runs it; compiled on every one, so
// that the tests check it beside the vector path.
void UnfilterRgbaPieceToBgraPortable(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                     uint8_t* out, size_t begin, size_t end);
inline void UnfilterRgbaRowToBgraPortable(uint8_t filter, const uint8_t* filtered,
                                          const uint8_t* above, uint8_t* out, size_t width) {
  UnfilterRgbaPieceToBgraPortable(filter, filtered, above, out, 0, width);
}

// The same for an 8-bit RGB row: filtered holds 3 * width bytes in R,G,B order, above is
// the row above as the picture holds it (B,G,R,A, whatever its alpha), and every pixel is
// written opaque.
void UnfilterRgbPieceToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                            uint8_t* out, size_t begin, size_t end);
inline void UnfilterRgbRowToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                 uint8_t* out, size_t width) {
  UnfilterRgbPieceToBgra(filter, filtered, above, out, 0, width);
}
void UnfilterRgbPieceToBgraPortable(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                                    uint8_t* out, size_t begin, size_t end);
inline void UnfilterRgbRowToBgraPortable(uint8_t filter, const uint8_t* filtered,
                                         const uint8_t* above, uint8_t* out, size_t width) {
  UnfilterRgbPieceToBgraPortable(filter, filtered, above, out, 0, width);
}
