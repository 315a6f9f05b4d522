#pragma once
// Every setting of the PNG encoder, in one place so that speed and size can be tuned
// together. The defaults favour speed: one cheap filter and zlib's run-length matcher
// give files about 1 % larger than zlib's slow default on photographs, in a fraction of
// its time; flat drawings compress to runs of zeros either way.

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

struct PngEncoderSettings {
  PngFilter Filter = PngFilter::Sub;
  int ZlibLevel = 1;
  int ZlibStrategy = Z_RLE;
  int ZlibMemLevel = 9;
  // The picture is compressed in bands of about this many raw bytes, each band on its own
  // so that bands can be compressed side by side; the bands join into one zlib stream.
  size_t BandBytes = 512 * 1024;
  // Threads compressing bands at once; 0 means one per processor.
  unsigned Threads = 0;
};

inline constexpr PngEncoderSettings kPngEncoderSettings{};
