#pragma once
// Pictures whose every pixel is grey (blue, green and red alike), as shadows, masks and
// greyscale drawings are: written as 8-bit grey and alpha, or grey alone when every pixel
// is opaque, with 2 or 1 bytes a pixel to compress instead of RGBA's 4. The file holds the
// same pixels as an RGBA one. And the filters for rows of such pixels, or of a palette's
// 8-bit indices.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "png/PngPixels.h"

enum class TPngGreyForm { NotGrey, Grey, GreyAlpha };

// The form of the picture's pixels, found in one pass that stops at the first pixel that
// is not grey.
TPngGreyForm GreyFormOf(const TPngPixels& image);

// The PNG colour type of a grey form (kPngColorGray or kPngColorGrayAlpha).
uint8_t GreyColorType(TPngGreyForm form);

// The rows of a picture of a grey form in PNG's order, unfiltered (filter type 0).
// Throws std::bad_alloc.
void WriteGreyRows(const TPngPixels& image, TPngGreyForm form, std::vector<uint8_t>& rows);

// Unfiltered rows (each a 0 and rowBytes - 1 bytes) of pixels of 1 or 2 bytes, each row
// filtered into rows by whichever of None, Up, Sub and Paeth gives its bytes the smallest
// sum of magnitudes, as TPngFilter::Adaptive picks for RGBA rows. Throws std::bad_alloc.
void FilterRows(std::span<const uint8_t> plain, size_t rowBytes, size_t pixelBytes,
                std::vector<uint8_t>& rows);
