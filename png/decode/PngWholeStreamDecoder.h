#pragma once
// A fast path for the PNG files of other programs without interlacing: 8-bit RGB or RGBA,
// gray of any depth or 8-bit gray with alpha (no transparent colour), or a palette of any
// depth with or without alpha, the usual forms of screenshots, icons, sprites and
// drawings. The whole
// zlib stream is inflated at once by libdeflate, straight into the picture's memory, and
// its rows unfiltered in place; libpng inflates with zlib a row at a time and takes about
// twice as long.

#include <cstdint>
#include <span>

#include "png/PngPixels.h"
#include "png/decode/PngSurvey.h"

// True when the picture was decoded, exactly as libpng decodes it. False, with the
// picture left empty, on any doubt: a form or chunk this path does not take, a stream
// that does not end right after the last row, a row of unknown filter type. libpng then
// decodes the file, and gives its answer. survey is SurveyPng's Ok result for bytes; a
// file that needs the stream check must have passed it. threads: how many unfilter RGB and
// RGBA rows side by side, 0 as many as pay for the rows' work (UnfilterThreadsFor).
bool DecodeWholeStreamPng(std::span<const uint8_t> bytes, const TPngSurvey& survey,
                          TPngRaster& image, int threads = 0) noexcept;
