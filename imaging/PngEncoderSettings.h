#pragma once
// Every setting of the PNG encoder, in one place so that speed and size can be tuned
// together.
//
// The picture is cut into bands that are filtered and compressed side by side, each on
// its own (no match reaches into an earlier band), so that a reader can also inflate and
// unfilter them side by side; the file names each band's place in a private chunk.
//
// Two ways to compress, chosen by a quick trial on a few sample rows: one for
// photographs, whose filtered rows are close to noise and where a filter chosen per row
// and libdeflate's better block splitting give files a few per cent smaller than zlib's
// default in less time, and one for artwork (flat colours, gradients, text), which
// compresses so well that a stronger matcher pays and stays fast.

#include <cstddef>

enum class PngFilter {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  Adaptive,  // per row, the filter whose output has the smallest sum of magnitudes
};

enum class PngDeflater {
  Zlib,        // zlib's deflate, the band ended by a sync flush
  Libdeflate,  // libdeflate on the whole band, its final block reopened and flushed
};

struct PngCompression {
  PngFilter Filter = PngFilter::Adaptive;
  PngDeflater Deflater = PngDeflater::Libdeflate;
  int Level = 6;  // zlib 1 to 9, libdeflate 1 to 12
};

struct PngEncoderSettings {
  PngCompression Photo{PngFilter::Adaptive, PngDeflater::Libdeflate, 6};
  PngCompression Artwork{PngFilter::Adaptive, PngDeflater::Libdeflate, 9};
  // Artwork is taken when the sample rows, Up-filtered and compressed by zlib's fastest
  // run-length matcher, shrink below this fraction of their size (photographs stay
  // above a fifth, renders and drawings well below).
  double ArtworkBelowRatio = 0.12;
  int SampleBands = 8;
  size_t SampleBytesPerBand = 64 * 1024;
  int ZlibMemLevel = 9;
  // The picture is compressed in bands of about this many raw bytes. Each thread holds
  // one band filtered, its compressed output and the compressor's state.
  size_t BandBytes = 512 * 1024;
  // Threads compressing bands at once; 0 means one per processor, at most MaxThreads.
  // The cap keeps a save's working memory the same on any machine (some 3 MiB a
  // thread); past it the writer, not the compression, sets the pace.
  unsigned Threads = 0;
  unsigned MaxThreads = 8;
};

inline constexpr PngEncoderSettings kPngEncoderSettings{};
