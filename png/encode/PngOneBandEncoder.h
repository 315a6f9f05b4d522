#pragma once
// Pictures of one band (icons, sprites, tiles, most screenshots): encoded on the calling
// thread from start to end, with no pool of threads, no parts, no trial on one end of the
// band and no band index. A save of a 16 x 16 icon took 0.5 ms that way, against 0.04 ms
// for Pillow's whole save, and its file 44 bytes more (the index and a chunk holding only
// the Adler-32). The compressors are kept by each thread between saves, so that a small
// picture neither allocates nor clears anything large.

#include "png/PngError.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncoder.h"
#include "png/encode/PngEncoderSettings.h"

// Encodes a picture whose filtered rows fit settings.OneBandBytes, or a drawing of few
// colours whose palette indices do and pay: signature, IHDR, PLTE and tRNS for a palette,
// one IDAT holding the whole zlib stream, IEND. False, writing nothing, when the picture
// is for the banded encoder; otherwise status tells how it went.
bool EncodeOneBandPng(const TPngPixels& image, TPngByteSink& sink,
                      const TPngEncoderSettings& settings, TPngError& status);
