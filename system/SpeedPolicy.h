#pragma once
// Every choice of how work is spread over the processors: the thread caps and the sizes
// of bands and pieces, each with the measured reason for it. Size limits are in Limits.h.
// A cap of 0 means one thread per processor the process may run on.

#include <cstddef>
#include <cstdint>

// ---- copies and first touches of fresh pages ----

// Decoding BMP pixel rows, making a raster opaque and copying a bitmap into a picture (or
// importing it in place) are mostly first touches of fresh pages and copies, bound by
// memory, which stop gaining from more threads at about this many. A new image of a
// 4096 x 4096 24-bit file, decoded and imported in place: 12.6 ms on one core, 7.5 on two,
// 5.2 on fifteen (docs/benchmarks.md).
inline constexpr int kMaxCopyThreads = 6;
// Bands of fewer pixel bytes than this are not worth a thread: a thread's start and the
// wake of an idle core cost more than such a band's share of the work. With bands of
// 512 KiB a 1024 x 768 picture's new image took 0.42 ms on two cores, on one thread 0.36;
// pictures of 4 Mpx and more gain 5 to 10 % from the second.
inline constexpr size_t kMinimumCopyBandBytes = size_t{2} << 20;
// A BMP file that is not in memory is read by each band in pieces of at most this many
// bytes into a buffer of its own (a row longer than that in several pieces of whole
// bytes), so no copy of the file is ever held.
inline constexpr uint64_t kBmpReadPieceBytes = uint64_t{256} << 10;

// ---- reduced copies of a picture for display ----

// Every processor: no cap has been measured to pay here.
inline constexpr int kMaxReduceThreads = 0;
// Bands of output rows are independent, each reading its own source rows; a thread gets
// at least this many source rows.
inline constexpr int kMinimumReduceSourceRowsPerThread = 64;

// ---- PNG decoding ----

// The bands of a file picnote wrote are inflated and unfiltered side by side, each free
// thread taking the next band, on every processor.
inline constexpr int kMaxPngBandDecodeThreads = 0;
// The bands of a file picnote wrote are inflated whole by libdeflate, each from a copy of
// its compressed bytes, rather than by zlib a batch of rows at a time, when no band has
// more than this many compressed bytes (each thread holds a copy of one) and the last band,
// which goes into a buffer of its own, no more than this many filtered ones (else it goes
// by zlib): a 22 Mpx photograph picnote wrote loaded in 227 ms rather than 373 on one
// core, 115 rather than 221 on two, 48 rather than 56 on fifteen; renders of smooth
// shading (Silk, Gulp) in half the time or less. picnote's bands of photographs and
// drawings hold at most 1 MiB of rows, and stored blocks add 5 bytes to each 64 KiB.
inline constexpr size_t kPngWholeBandBytes = (size_t{1} << 20) + (size_t{64} << 10);
// CRCs are computed in pieces of this size and combined, so that one large chunk is
// still checked side by side; a thread takes at least kMinimumCrcPiecesPerThread pieces.
inline constexpr size_t kCrcPieceBytes = size_t{1} << 20;
inline constexpr int kMinimumCrcPiecesPerThread = 4;
// How far ahead of the rows libpng has decoded so far the picture's pages are faulted in
// on another thread: enough that the decoder seldom waits for a fresh page, little enough
// that a file whose data fails after a few rows costs no more.
inline constexpr size_t kPngPrefaultLead = size_t{32} << 20;

// The rows of another program's file, inflated whole, are unfiltered on two threads at
// most, each taking groups of rows side by side a piece of this many pixels at a time
// behind the row above, and on a second thread only for rows whose unfilter on one would
// take this many microseconds or more, as their filters tell (UnfilterThreadsFor): a
// photograph's RGB rows of mostly Paeth (some 0.4 ms of such work) cost more than they
// saved on two threads at 512 x 512 (0.72 ms rather than 0.59 on one) and paid from
// 768 x 768 (0.9 ms of work; 1.46 rather than 1.60, 1024 x 1024 2.15 rather than 2.79);
// Gulp's 1920 x 1200 RGBA rows of Sub and Up took 7.4 to 7.8 ms on two against 6.7 to
// 6.8 on one. On fifteen busy
// cores three threads or more took as long at best and up to three times as long at the
// median: one thread held up holds up every row below its own. Pieces of 128 to 1024
// pixels took as long; 64 longer.
inline constexpr int kMaxPngUnfilterThreads = 2;
inline constexpr size_t kPngUnfilterPiecePixels = 256;
inline constexpr int64_t kMinimumPngUnfilterThreadMicroseconds = 750;

// PNG encoding: every setting, speed values included, is in png/PngEncoderSettings.h.
