#pragma once
// The rows of an 8-bit RGB or RGBA picture inflated whole, unfiltered into B,G,R,A on
// several threads at once. A row's filters refer to the row above, so the threads take
// groups of rows in turn (each group's rows side by side, PngRowGroupUnfilter.h) and
// each works through its group a piece at a time, only as far as the row above is done:
// a wavefront, each group a piece or so behind the one above it.

#include <cstddef>
#include <cstdint>

// rows: height filtered rows of 1 + channels * width bytes (channels 3 or 4), each filter
// type at most 4, inside the block of picture, the height * width * 4 bytes of the
// B,G,R,A rows, at or after the picture's start and no nearer to it than the picture's
// rows can reach, that is: rows of the same index or lower only. That is how the
// whole-stream decoder lays them out (the rows at the block's end) and what lets each row
// be copied out just before its pixels are written. Rows go four at a time where their
// filters make that pay (PngRowGroupUnfilter.h). threads: 1 does it all on the calling
// thread; more start at most that many, fewer should threads not start. False when the
// decode was cancelled (its cancel points stay one a group of rows), the picture then
// partly written.
bool UnfilterRowsToBgra(const uint8_t* rows, size_t channels, size_t width, size_t height,
                        uint8_t* picture, int threads);

// How many threads the rows (as for UnfilterRowsToBgra) are best unfiltered on, from the
// work their filter types make.
int UnfilterThreadsFor(const uint8_t* rows, size_t channels, size_t width, size_t height);
