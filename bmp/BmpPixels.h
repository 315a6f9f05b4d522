#pragma once
// Uncompressed BMP pixel data (with a colour table, plain, or with bit-field masks)
// decoded into 32-bit rows.

#include <cstdint>
#include <span>

#include "bmp/BmpHeaders.h"
#include "bmp/BmpPalette.h"
#include "bmp/BmpSource.h"

// Decodes header.Width * header.Height pixels, row 0 on top whatever the file's row order.
// Pixels the data does not hold in full (a file cut short) are zero, all four bytes.
// Only a 32-bit file without masks keeps its fourth byte; the others get 0, or the alpha
// field of a non-zero alpha mask. The pixel data runs from dataOffset (at most the
// source's size) to the end of the source; bands of rows are decoded on several threads.
// When zeroed, pixels must be fresh zero memory: a pixel the data does not supply is left
// untouched, so the pages of rows a short file lacks are never faulted in; otherwise
// every such pixel is written zero here. With opaque, every pixel decoded gets fourth byte
// 255 (a palette's colours must already have it).
// Throws EBmpError (CutShort) when the source fails to deliver bytes it holds,
// std::bad_alloc.
void DecodeBmpRows(const TBmpHeader& header, const TBmpPalette& palette, const TBmpSource& source,
                   uint64_t dataOffset, uint32_t* pixels, bool opaque = false, bool zeroed = true);

// Whether dataBytes of pixel data hold every pixel of the header's rows (the last row may
// lack its padding), so that DecodeBmpRows writes every pixel.
bool BmpRowsWhole(const TBmpHeader& header, uint64_t dataBytes);

// The fourth byte of an opaque pixel.
inline constexpr uint32_t kOpaqueAlpha = 0xFF000000u;
