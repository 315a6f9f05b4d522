#pragma once
// Whether a PNG file's compressed pixel data really fills its picture, found out before a
// picture larger than a damaged file may cost is allocated, and without storing a row.

#include <cstddef>
#include <cstdint>
#include <span>

#include "png/decode/PngSurvey.h"

// True when a picture of width x height read from fileBytes bytes, with the decoder's
// working set beside it, is larger than what a damaged, cut-short or hollow file may cost
// (HollowFileBudget): its pixel data must then be inflated once, into a small scratch
// window, before its memory is taken. Both PNG decoders ask here, so that they draw the
// line in the same place.
bool PictureNeedsStreamCheck(uint32_t width, uint32_t height, size_t fileBytes) noexcept;

// Inflates the zlib stream of the run of IDAT chunks starting at the chunk at idatOffset
// (chunks whose lengths are known to lie within bytes) and says whether it gives all the
// rows of rows, each with a filter type libpng knows, before it fails, ends, or the run
// ends. False only when libpng too would fail before its last row: the stream is damaged
// or cut short within the rows, or a row's filter type is unknown. What follows the rows
// (further data, the Adler-32) is libpng's to judge, as it does so or not depending on
// how much input it happened to hold when the last row came out.
bool IdatRunFillsRows(std::span<const uint8_t> bytes, size_t idatOffset,
                      std::span<const TPngRowRun> rows) noexcept;
