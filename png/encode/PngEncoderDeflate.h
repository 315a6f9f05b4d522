#pragma once
// Compresses one band of filtered rows into a piece of a PNG's zlib stream: raw deflate
// data that starts with an empty window and, unless it ends the stream, ends with an
// empty stored block (as a sync flush leaves it), byte-aligned and with no final block,
// so that pieces concatenate and a reader can start inflating at any of them.
//
// A piece that goes on a band begun by earlier pieces may be given the filtered bytes
// before it (up to the 32 KiB window) as zlib's dictionary: its matches then reach into
// them, as those of one stream would, and a reader that inflates the band from its start
// has them in its window. libdeflate takes no dictionary; its pieces start afresh.

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "png/PngPixels.h"
#include "png/encode/PngEncoderSettings.h"

class TBandDeflater {
 public:
  TBandDeflater(const TPngCompression& compression, int zlibMemLevel);
  TBandDeflater(const TBandDeflater&) = delete;
  TBandDeflater& operator=(const TBandDeflater&) = delete;
  ~TBandDeflater();

  // OutOfMemory, or InvalidParameter for a level the deflater does not have.
  TPngError Init();
  // The most bytes Deflate writes for count bytes in.
  size_t Bound(size_t count);
  // Compresses count bytes at in into out (at least Bound(count) bytes); last: the piece
  // ends the stream with a final block. The bytes written, or 0 when compression failed.
  size_t Deflate(const uint8_t* in, size_t count, bool last, uint8_t* out,
                 std::span<const uint8_t> dictionary = {});

  // The bytes at the start of a band of count bytes that a trial between two ways takes;
  // and each of the trial's ways on its own, for a band in parts whose trial is run
  // before them.
  size_t TrialBytes(size_t count) const;
  size_t DeflateWithZlib(const uint8_t* in, size_t count, bool last, uint8_t* out,
                         std::span<const uint8_t> dictionary);
  size_t DeflateWithLibdeflate(const uint8_t* in, size_t count, bool last, uint8_t* out,
                               size_t room);

  // zlib also takes a band piece by piece, which spares holding it filtered whole:
  // Begin with the band's size and room for Bound of it, Add each piece, End with the
  // same out. Throws std::bad_alloc.
  bool Streams() const {
    return FCompression.Deflater == TPngDeflater::Zlib ||
           FCompression.Deflater == TPngDeflater::ZlibOrRuns;
  }
  bool Begin(uint8_t* out, size_t room, size_t count, std::span<const uint8_t> dictionary = {});
  bool Add(const uint8_t* in, size_t count);
  size_t End(bool last, const uint8_t* out);

 private:
  static bool ResetZlib(z_stream& stream, std::span<const uint8_t> dictionary);
  bool ResetZlib(std::span<const uint8_t> dictionary) { return ResetZlib(FDeflate, dictionary); }
  bool FeedBoth(const uint8_t* in, size_t count);
  bool EndTrial();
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
  z_stream FRuns{};  // the run-length matcher, in a trial against FDeflate
  bool FRunsReady = false;
  z_stream* FActive = &FDeflate;  // the stream that a band's rows go to
  size_t FTrialLeft = 0;          // bytes the trial still takes; none when it is over
  uint8_t* FOut = nullptr;
  size_t FRoom = 0;
  z_stream FInflate{};  // finds the final block of libdeflate's output
  bool FInflateReady = false;
  std::vector<uint8_t> FScratch;
  std::vector<uint8_t> FSecond;
};
