#pragma once
// Every setting of the PNG encoder, in one place so that speed and size can be tuned
// together.
//
// Two ways to compress: a fast one for photographs, where one cheap filter and zlib's
// run-length matcher give files about 1 % larger than zlib's slow default in a fraction
// of its time, and a compact one for drawings (flat colours, text), where long-distance
// matches matter and zlib's default matcher, which is fast on such content anyway, gives
// files several times smaller. A few sample rows compressed the fast way decide.
//
// The choices also set how fast the file decodes, which libpng and zlib do one byte at a
// time: the Up filter undoes cheaper than Sub (no byte waits for the one before it) and,
// on flat colours, also gives smaller files than choosing a filter per row, whose Paeth
// rows cost several times as much to undo. A run of zeros (transparent pixels) that zlib
// copies from the byte just before inflates at a fifth of the speed of one copied from
// further back, as each copied byte waits for the one written before it.

#include <zlib.h>

#include <cstddef>

enum class PngFilter {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  Adaptive,  // per row, the filter whose output has the smallest sum of magnitudes
};

struct PngCompression {
  PngFilter Filter = PngFilter::Sub;
  int ZlibLevel = 1;
  int ZlibStrategy = Z_RLE;
  // Each band starts with the previous band's last 32 KiB as its dictionary, so that
  // matches reach across band boundaries as in one continuous stream.
  bool CarryWindow = false;
  // Runs of at least this many zero bytes in a filtered row are compressed with zlib's
  // fastest default matcher, which copies them from its previous match, 258 bytes back,
  // instead of the run-length matcher's single byte back; 0: never. Each switch of
  // matcher ends a deflate block (some ten bytes), so short runs are left as they are.
  size_t LongZeroRun = 0;
};

struct PngEncoderSettings {
  PngCompression Fast{PngFilter::Up, 1, Z_RLE, false, 1024};
  PngCompression Compact{PngFilter::Up, 6, Z_DEFAULT_STRATEGY, true, 0};
  // The compact way is taken when the sample rows shrink below this fraction of their
  // size the fast way (photographs stay near a third, drawings far below a tenth).
  double CompactBelowRatio = 0.08;
  int SampleBands = 8;
  size_t SampleBytesPerBand = 64 * 1024;
  int ZlibMemLevel = 9;
  // The picture is compressed in bands of about this many raw bytes, each band on its own
  // so that bands can be compressed side by side; the bands join into one zlib stream.
  size_t BandBytes = 512 * 1024;
  // Threads compressing bands at once; 0 means one per processor, at most MaxThreads.
  // Each thread holds its zlib state and about two bands of output (some 1.5 MiB in all),
  // so the cap keeps a save's working memory the same on any machine; past it the
  // writer, not the compression, sets the pace.
  unsigned Threads = 0;
  unsigned MaxThreads = 8;
};

inline constexpr PngEncoderSettings kPngEncoderSettings{};
