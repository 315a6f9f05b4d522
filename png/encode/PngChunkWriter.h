#pragma once
// The last stage of a PNG save: the signature and header, the parts' IDAT chunks in
// order, the zlib stream's Adler-32, the band index and IEND.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/PngBandIndex.h"
#include "png/PngByteSink.h"
#include "png/PngError.h"
#include "png/PngFormat.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncodePlan.h"
#include "png/encode/PngPartCompressor.h"

// IHDR of the picture as 8-bit RGBA without interlacing.
TPngHeader RgbaPngHeader(const TPngPixels& image);
// The signature and IHDR.
TPngError WriteHeader(const TPngHeader& header, TPngByteSink& stream);

// Writes the parts' chunks in order (an empty part has none), the zlib stream's Adler-32
// at the end of the one that ends it, then the band index and IEND.
class TBandWriter {
 public:
  // Throws std::bad_alloc.
  TBandWriter(TPngByteSink& stream, const TPictureCut& cut);

  // The chunk of part index, in order; the last one gets the Adler-32 appended (its
  // compressor left room).
  TPngError Write(int index, TPartChunk& chunk);
  TPngError Finish();

 private:
  TPngByteSink& FStream;
  const TPictureCut& FCut;
  TPngBandIndexWriter FIndex;
  uLong FAdler = adler32(0, nullptr, 0);
  uint64_t FZlibBytes = kPngZlibHeader.size();
};
