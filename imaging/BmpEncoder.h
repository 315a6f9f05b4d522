#pragma once
// Writes a picture as a BMP file: 40-byte header, 32 bits per pixel uncompressed, rows
// bottom-up, the fourth byte of each pixel its alpha.

#include "imaging/GdiPlus.h"

// The picture holds an image (GdipSaveImageToStream checks). Win32Error when the stream
// does not take every byte; throws what the stream throws.
GpStatus EncodeBmp(const GpImage& image, IStream& stream);
