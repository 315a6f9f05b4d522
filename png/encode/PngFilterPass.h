#pragma once
// The PNG row filters applied and measured over a row of 4-byte pixels in one pass each.
//
// The filters work on each byte with the same byte of the pixel to its left and above, so
// they give the same bytes whatever the order of the channels: a row of B,G,R,A pixels
// filtered with red and blue swapped on the way out is the R,G,B,A row filtered.

#include <cstddef>
#include <cstdint>

// Each filter's bytes summed by magnitude, read as signed (the usual measure for choosing
// a filter). Up and Paeth are measured against a row above only; without one they stay 0.
struct TPngFilterMagnitudes {
  uint64_t None = 0;
  uint64_t Sub = 0;
  uint64_t Up = 0;
  uint64_t Paeth = 0;
};

// row and above (or null) hold width pixels of 4 bytes each. With a row above, the row
// filtered by Paeth (the costliest to work out, and often the one chosen) is written to
// paethOut on the way, red and blue swapped; without one paethOut is left alone.
TPngFilterMagnitudes MeasureRowFilters(const uint8_t* row, const uint8_t* above, size_t width,
                                       uint8_t* paethOut);

// Writes the 4 * width bytes of row filtered by type (0 None, 1 Sub, 2 Up, 3 Average,
// 4 Paeth; Up, Average and Paeth need above), red and blue swapped when asked.
void WriteFilteredRow(uint8_t type, const uint8_t* row, const uint8_t* above, size_t width,
                      bool swapRedAndBlue, uint8_t* out);

// The same on plain bytes, as a processor without SSE2 runs them; compiled on every one,
// so that the tests check them beside the vector path.
TPngFilterMagnitudes MeasureRowFiltersPortable(const uint8_t* row, const uint8_t* above,
                                               size_t width, uint8_t* paethOut);
void WriteFilteredRowPortable(uint8_t type, const uint8_t* row, const uint8_t* above, size_t width,
                              bool swapRedAndBlue, uint8_t* out);
