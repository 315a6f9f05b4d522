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

// Whether kPngRowGroupRows rows of these filter types (any byte) are unfiltered sooner as
// a group than one after another. Measured on 1920 pixels, per pixel of four rows: as a
// group 5.7 ns when all are Paeth, 7.0 for any other mix; one row after another 19.8 for
// four Paeth rows, 7.2 for Average, 1.4 for Sub, 0.9 for Up, 0.5 for None (the last three
// run 16 bytes at a time), so that a group of Up rows made a flat drawing load in twice
// the time.
bool PngRowGroupPays(const uint8_t* filters);

// Unfilters kPngRowGroupRows consecutive rows as UnfilterRgbaRowToBgra would one after
// another. Row k has the filter type filters[k] (at most 4), its 4 * width filtered bytes
// in R,G,B,A order at filtered + k * filteredStride, and goes to out[k]; the row above
// row 0 is above (B,G,R,A, or null when row 0 is filtered None or Sub), the row above
// row k > 0 is out[k - 1]. No out row may overlap any row's filtered bytes or another
// out row.
// Rows are copied out of the picture's block before their pixels are written over them:
// into a buffer kPngRowCopiesSlack bytes longer than the rows, at the place this gives for
// rows unfiltered into out. It lies half a page away from out in the low 12 bits of the
// address, which is all that a load looks at for the stores still in flight before it:
// the picture's rows repeat every few rows in those bits, and a copy that lay by chance
// just below one of them held up the load of each pixel of those rows behind the store
// of the one before (an all-Sub 1920 x 1200 photograph took 7.4 ms rather than 6.8 on
// one core).
inline constexpr size_t kPngRowCopiesSlack = 4096;
uint8_t* PngRowCopiesFor(uint8_t* copies, const uint8_t* out);

void UnfilterRgbaRowGroupToBgra(const uint8_t* filters, const uint8_t* filtered,
                                size_t filteredStride, const uint8_t* above, uint8_t* const* out,
                                size_t width);

// A piece of a group, for groups unfiltered beside the rows above them: steps begin ..
// end - 1, at which row 0 is at those pixels and row k at the pixels k to their left, so
// that after the piece row k is done up to end - k; the piece that ends at width finishes
// every row. The pieces of a group go in order from 0; the row above must be done up to
// end - 1 (from begin - 1).
void UnfilterRgbaRowGroupPieceToBgra(const uint8_t* filters, const uint8_t* filtered,
                                     size_t filteredStride, const uint8_t* above,
                                     uint8_t* const* out, size_t width, size_t begin, size_t end);
// The same for 8-bit RGB rows: 3 * width filtered bytes a row in R,G,B order, every pixel
// written opaque; above as the picture holds it, whatever its alpha.
void UnfilterRgbRowGroupPieceToBgra(const uint8_t* filters, const uint8_t* filtered,
                                    size_t filteredStride, const uint8_t* above,
                                    uint8_t* const* out, size_t width, size_t begin, size_t end);
