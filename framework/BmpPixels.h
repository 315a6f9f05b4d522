#pragma once
// Uncompressed BMP pixel data (with a colour table, plain, or with bit-field masks)
// decoded into 32-bit rows.

#include <cstdint>
#include <span>

#include "framework/BmpHeaders.h"
#include "framework/BmpPalette.h"

// Writes header.Width * header.Height pixels, row 0 on top whatever the file's row order.
// Pixels the data does not hold in full (a file cut short) are zero, all four bytes.
// Only a 32-bit file without masks keeps its fourth byte; the others get 0, or the alpha
// field of a non-zero alpha mask.
void DecodeBmpRows(const TBmpHeader& header, const TBmpPalette& palette,
                   std::span<const uint8_t> data, uint32_t* pixels);
