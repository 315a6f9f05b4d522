#pragma once
// The hollow-file check: whether a PNG file's compressed pixel data really fills its
// picture, found out before a picture larger than a damaged file may cost is allocated,
// and without storing a row.

#include <cstddef>
#include <cstdint>
#include <span>

#include "png/decode/PngSurvey.h"

// True when a picture of width x height read from fileBytes bytes, with the decoder's
// working set beside it, is larger than what a damaged, cut-short or hollow file may cost
// (HollowFileBudget): its pixel data must then be inflated once, into a small scratch
// window, before its memory is taken. Both PNG decoders ask here, so that they draw the
// line in the same place.
bool PictureNeedsHollowFileCheck(uint32_t width, uint32_t height, size_t fileBytes) noexcept;

// How many bytes of IDAT data libpng hands zlib at a time: each chunk's data is cut into
// pieces of this size from its start (libpng's own default, which the libpng decoder sets
// so that the check sees the stream as libpng does).
inline constexpr size_t kLibpngIdatPieceBytes = 8192;

// Inflates the zlib stream of the run of IDAT chunks starting at the chunk at idatOffset
// (chunks whose lengths are known to lie within bytes) and says whether libpng, reading
// it a row at a time, gets all the rows of rows without an error: the stream gives them
// before it fails, ends, or the run ends, each row with a filter type libpng knows, and
// nothing zlib reads in the call that gives the last row fails, such as the Adler-32 or a
// code after the rows. What follows in later pieces of input libpng never reads, as it
// stops at the last row; so a damaged checksum fails a file when zlib reaches it with the
// last row, and only then, as it has always failed in libpng.
bool IdatRunFillsRows(std::span<const uint8_t> bytes, size_t idatOffset,
                      std::span<const TPngRowRun> rows) noexcept;
