#pragma once
// Writes a picture as a standard PNG: 8-bit RGBA, not interlaced, alpha kept exactly.

#include "imaging/GdiPlus.h"
#include "imaging/PngEncoderSettings.h"

// The picture must hold an image. Win32Error when the stream does not take every byte,
// OutOfMemory when working memory runs out.
GpStatus EncodePng(const GpImage& image, IStream& stream,
                   const TPngEncoderSettings& settings) noexcept;
