#pragma once
// Compresses one band of filtered rows into a piece of a PNG's zlib stream: raw deflate
// data that starts with an empty window and, unless it ends the stream, ends with an
// empty stored block (as a sync flush leaves it), byte-aligned and with no final block,
// so that pieces concatenate and a reader can start inflating at any of them.

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/GdiPlus.h"
#include "imaging/PngEncoderSettings.h"

class TBandDeflater {
 public:
  TBandDeflater(const TPngCompression& compression, int zlibMemLevel);
  TBandDeflater(const TBandDeflater&) = delete;
  TBandDeflater& operator=(const TBandDeflater&) = delete;
  ~TBandDeflater();

  // OutOfMemory, or InvalidParameter for a level the deflater does not have.
  GpStatus Init();
  // The most bytes Deflate writes for count bytes in.
  size_t Bound(size_t count);
  // Compresses count bytes at in into out (at least Bound(count) bytes); last: the piece
  // ends the stream with a final block. The bytes written, or 0 when compression failed.
  size_t Deflate(const uint8_t* in, size_t count, bool last, uint8_t* out);

  // zlib also takes a band piece by piece, which spares holding it filtered whole:
  // Begin with room for Bound of the band's bytes, Add each piece, End with the same out.
  bool Streams() const { return FCompression.Deflater == TPngDeflater::Zlib; }
  bool Begin(uint8_t* out, size_t room);
  bool Add(const uint8_t* in, size_t count);
  size_t End(bool last, const uint8_t* out);

 private:
  size_t DeflateWithZlib(const uint8_t* in, size_t count, bool last, uint8_t* out);
  size_t DeflateWithLibdeflate(const uint8_t* in, size_t count, bool last, uint8_t* out,
                               size_t room);
  size_t ReopenFinalBlock(uint8_t* out, size_t length);

  struct TCompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
      libdeflate_free_compressor(compressor);
    }
  };

  TPngCompression FCompression;
  int FZlibMemLevel;
  std::unique_ptr<libdeflate_compressor, TCompressorFree> FCompressor;
  z_stream FDeflate{};
  bool FDeflateReady = false;
  z_stream FInflate{};  // finds the final block of libdeflate's output
  bool FInflateReady = false;
  std::vector<uint8_t> FScratch;
  std::vector<uint8_t> FSecond;
};
