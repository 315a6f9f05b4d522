#pragma once
// Every choice of how work is spread over the processors: the thread caps and the sizes
// of bands and pieces, each with the measured reason for it. Size limits are in Limits.h.
// A cap of 0 means one thread per processor the process may run on.

#include <cstddef>
#include <cstdint>

// ---- copies and first touches of fresh pages ----

// Decoding BMP pixel rows, making a raster opaque and copying a bitmap into a picture are
// mostly first touches of fresh pages and copies, bound by memory, which stop gaining from
// more threads at about this many.
inline constexpr int kMaxCopyThreads = 6;
// Bands of fewer pixel bytes than this are not worth a thread.
inline constexpr size_t kMinimumCopyBandBytes = size_t{512} << 10;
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
// CRCs are computed in pieces of this size and combined, so that one large chunk is
// still checked side by side; a thread takes at least kMinimumCrcPiecesPerThread pieces.
inline constexpr size_t kCrcPieceBytes = size_t{1} << 20;
inline constexpr int kMinimumCrcPiecesPerThread = 4;
// How far ahead of the rows libpng has decoded so far the picture's pages are faulted in
// on another thread: enough that the decoder seldom waits for a fresh page, little enough
// that a file whose data fails after a few rows costs no more.
inline constexpr size_t kPngPrefaultLead = size_t{32} << 20;

// ---- PNG encoding ----

// Threads compressing parts of bands at once: as many as fit kPngEncodeThreadsBytes, at
// kPngEncodeThreadStateBytes (zlib's and libdeflate's state) and twice its largest part
// each, so that a save's working memory stays the same on any machine. Measured on 15
// cores, against picture + PNG + 32 MiB: at 30 MiB fifteen threads leave a 5 Mpx
// photograph (Wood) 8 MiB under it and ten an 18 Mpx one (Elephants) 6 MiB; at 26 MiB a
// 1.8 Mpx one (Dune) got thirteen threads and took 11 % longer. (Before written parts
// gave their buffers to the next, 28 MiB took Wood over it.)
inline constexpr unsigned kMaxPngEncodeThreads = 0;
inline constexpr size_t kPngEncodeThreadsBytes = size_t{30} << 20;
inline constexpr size_t kPngEncodeThreadStateBytes = size_t{768} << 10;
// Bands of raw rows compressed on their own. For photographs, bands of 1 MiB rather than
// 512 KiB save the last 0.1 to 0.3 % that each band's start costs. Flat drawings
// compress up to a thousand times, so that each band's start (a new window and code
// table) weighs, but their load is all zlib copying long matches a byte at a time, a
// band on each thread: bands of 1 MiB rather than 2 MiB load renders of smooth shading
// (Silk, Arc-Colors) in 3.2 and 4.7 ms rather than 5.5 and 7.3, for 1 to 2.5 % more
// bytes (zlib takes their rows one at a time, so they are never held filtered).
inline constexpr size_t kPngPhotoBandBytes = size_t{1} << 20;
inline constexpr size_t kPngArtworkBandBytes = size_t{1} << 20;
// A photograph of fewer than kPngParallelParts bands (a 2 to 4 Mpx one has 5 to 16) has
// each band compressed in parts of at least kPngPhotoPartBytes side by side, zlib's
// parts going on from the band's bytes before them: on 15 cores that halves the time of
// a 1.8 Mpx photograph (157 to 78 ms) for 0.01 % more bytes. Smaller bands would do it
// too, but each band's start costs 0.1 % of the bytes on a smooth photograph.
inline constexpr size_t kPngPhotoPartBytes = size_t{128} << 10;
inline constexpr size_t kPngPhotoFreshPartBytes = size_t{384} << 10;
inline constexpr int kPngParallelParts = 32;
