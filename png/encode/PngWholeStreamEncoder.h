#pragma once
// The paths of a PNG save that compress the whole zlib stream in one call on the calling
// thread, into one IDAT chunk: pictures of one band (icons, sprites, tiles, most
// screenshots) and drawings past one band whose palette indices fit one. No pool of
// threads, no parts, no trial on one end of the band and no band index: a save of a
// 16 x 16 icon took 0.5 ms the banded way, against 0.04 ms for Pillow's whole save, and
// its file 44 bytes more (the index and a chunk holding only the Adler-32). The
// compressors are kept by each thread between saves, so that a small picture neither
// allocates nor clears anything large.

#include <optional>

#include "png/PngByteSink.h"
#include "png/PngError.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncoderSettings.h"

// A picture whose filtered rows fit settings.MaxBytes: signature, IHDR, PLTE and tRNS
// for a palette, one IDAT, IEND. Its RGBA rows, or its grey ones when every pixel is grey,
// are compressed filtered (and, with few colours, unfiltered too) and, when it has few
// colours each on many pixels, its palette indices; the smallest file is written.
TPngError EncodeWholeStreamPng(const TPngPixels& image, TPngByteSink& sink,
                               const TPngWholeStreamSettings& settings);

// A drawing past one band whose palette indices fit settings.MaxBytes, written as a
// palette when it has few colours each on many pixels and its indices compress to less
// than settings.PaletteAloneBelow bytes a pixel, or as by EncodeWholeStreamPng when it
// has more than 256 colours and its rows fit settings.ManyColoursMaxBytes. Nothing, with
// nothing written, when neither: the picture is then the banded path's.
std::optional<TPngError> EncodePalettePng(const TPngPixels& image, TPngByteSink& sink,
                                          const TPngWholeStreamSettings& settings);
