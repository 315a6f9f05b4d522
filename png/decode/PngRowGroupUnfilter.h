#pragma once
// Undoes the PNG row filters of several 8-bit RGBA rows at once, each row a pixel behind
// the row above it, and writes them as the picture's B,G,R,A. A row's filters make each
// pixel wait for the one to its left, so one row at a time runs at the speed of that
// chain (some ten instructions a pixel for Paeth); rows taken side by side, each from
// the pixels just finished above it, keep several chains going at once: our own
// 1900 x 1200 photograph, its rows mostly Paeth, loaded in 6.5 ms rather than 12.1 on one
// core, a 2560 x 1600 one in 21.7 rather than 34.9 (the rest is mostly libdeflate).

#include <cstddef>
#include <cstdint>

// The rows a group holds.
inline constexpr size_t kPngRowGroupRows = 4;

// Unfilters kPngRowGroupRows consecutive rows as UnfilterRgbaRowToBgra would one after
// another. Row k has the filter type filters[k] (at most 4), its 4 * width filtered bytes
// in R,G,B,A order at filtered + k * filteredStride, and goes to out[k]; the row above
// row 0 is above (B,G,R,A, or null when row 0 is filtered None or Sub), the row above
// row k > 0 is out[k - 1]. No out row may overlap any row's filtered bytes or another
// out row.
void UnfilterRgbaRowGroupToBgra(const uint8_t* filters, const uint8_t* filtered,
                                size_t filteredStride, const uint8_t* above, uint8_t* const* out,
                                size_t width);
