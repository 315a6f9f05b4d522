#pragma once
// Every size limit of the program, each with its reason. Each is checked before anything
// of that size is allocated; docs/limits.md mirrors this file.

#include <cstddef>
#include <cstdint>

// ---- pictures ----

// Each side of a picture is at most 32768 pixels and the whole at most 2^28 pixels (1 GiB
// of pixel memory). Camera frames stay below 12000 pixels a side and 100 million pixels;
// nothing a desktop program shows comes near, and every stride and byte count stays far
// inside 32-bit arithmetic. A BMP file is read only when a picture of its size can be made,
// so the reader and the picture refuse the same files.
inline constexpr int kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;

// The one test of a picture's size against them, which every maker of a picture asks.
enum class TPictureSize { Fits, Empty, TooLarge };
constexpr TPictureSize CheckPictureLimits(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return TPictureSize::Empty;
  if (width > kMaxPictureSide || height > kMaxPictureSide) return TPictureSize::TooLarge;
  return width * height > kMaxPicturePixels ? TPictureSize::TooLarge : TPictureSize::Fits;
}

// The largest BMP file read: the biggest picture at 32 bits per pixel, with room for
// headers, tables and a gap before the pixels.
inline constexpr int64_t kMaxBmpFileBytes = kMaxPicturePixels * 4 + (int64_t{64} << 20);

// A picture file that is damaged, cut short or hollow (its pixels missing) costs at most
// this much memory: 64 MiB of working set and four times its own bytes. A picture larger
// than this is decoded only once its compressed pixel data is known to inflate in full, so
// a few kilobytes that claim a gigabyte and then fail cost nothing of it.
inline constexpr int64_t kHollowFileBaseBytes = int64_t{64} << 20;
inline constexpr int64_t kHollowFileBytesPerFileByte = 4;
constexpr int64_t HollowFileBudget(int64_t fileBytes) {
  return kHollowFileBaseBytes + kHollowFileBytesPerFileByte * fileBytes;
}

// ---- the data file ----

// A block's length is a signed 32-bit field, so no block is longer.
inline constexpr int64_t kMaxDataFileBlockBytes = int64_t{0x7FFFFFFF};

// Images reach the decoder only as a data file's picture block, so nothing longer is taken
// from any stream.
inline constexpr size_t kMaxImageFileBytes = static_cast<size_t>(kMaxDataFileBlockBytes);

// ---- memory ----

// The largest memory stream. Above every block a data file can hold, so an oversized block
// is refused by its length check and not by a half-filled buffer; and far below sizes whose
// zero-filling would exhaust the machine.
inline constexpr int64_t kMaxMemoryStreamSize = int64_t{1} << 32;

// The largest block of raster, picture or stream memory: far past any block the program
// holds (a picture is at most 1 GiB), so only a miscounted size reaches it, and it is
// refused before any allocator sees it.
inline constexpr size_t kMaxLargeBlockBytes = size_t{1} << 40;

// ---- the note ----

// How many UTF-16 code units the text box holds, counting every line break as the two of
// CR LF. Ample for a note (some 100 pages of text), and as much as the box lays out within
// half a second however the lines are cut: the text layout's time grows with the length
// of the text, and a full box of its slowest kinds (one line of alternating Latin and
// Arabic letters, of mixed scripts) took 0.31 s to load, show and paint on the benchmark
// machine (build-bench/bench/picnote_bench_notes), where four times as much would take
// over a second.
inline constexpr int64_t kMemoCapacity = 256 * 1024;
