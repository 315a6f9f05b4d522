#pragma once
// Writes a picture as a standard PNG, not interlaced, alpha kept exactly: 8-bit RGBA, or
// for a small drawing of at most 256 colours a palette with its alpha (PngPalette.h).

#include "png/PngByteSink.h"
#include "png/PngError.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncoderSettings.h"

// The picture holds at least one pixel. WriteFailed when the sink does not take every
// byte, OutOfMemory when working memory runs out, BadSetting for a level a deflater
// lacks, DeflateFailed when a deflater fails on its own; throws what the sink throws.
TPngError EncodePng(const TPngPixels& image, TPngByteSink& sink,
                    const TPngEncoderSettings& settings);
