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

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "deflate/DeflateOwners.h"

enum class TBandDeflateWay {
  Zlib,        // zlib's deflate, the band ended by a sync flush
  Libdeflate,  // libdeflate on the whole band, its final block reopened and flushed
  // zlib at Level or libdeflate at LibdeflateLevel, whichever compresses the band's
  // first part (TrialBytes) smaller, for the whole band; small bands both ways, the
  // smaller kept.
  Trial,
  // zlib at Level, by its filtered strategy or by its run-length matcher (distance 1
  // only), whichever compresses the band's first part smaller, the faster run-length
  // matcher on a tie: the winner goes on from there, the loser's part is the work lost.
  ZlibOrRuns,
};

// zlib's match search (deflateTune), for its filtered strategy; NiceLength 0: the level's
// own. zlib's deflateReset restores the level's own, so each band's reset sets it again.
struct TZlibSearch {
  int GoodLength = 0;
  int MaxLazy = 0;
  int NiceLength = 0;
  int MaxChain = 0;
};

struct TBandDeflateSettings {
  TBandDeflateWay Way = TBandDeflateWay::Trial;
  int Level = 6;            // zlib 1 to 9 (its filtered strategy), libdeflate 0 to 12
  int LibdeflateLevel = 7;  // a trial's
  // A trial takes the larger of 1 / TrialDivisor of the band and MinTrialBytes (all of a
  // smaller band).
  size_t TrialDivisor = 8;
  size_t MinTrialBytes = 0;
  // A trial keeps zlib's stream only when it is smaller than libdeflate's by more than
  // this fraction of it (see KeepsZlibStream).
  double ZlibMargin = 0;
  int ZlibMemLevel = 9;
  TZlibSearch ZlibSearch = {};
};

enum class TDeflateError {
  None,
  OutOfMemory,
  BadSetting,  // a level the deflater does not have
};

// The one rule of every trial between zlib and libdeflate on the same bytes: zlib's
// stream is kept when it is smaller than libdeflate's by more than zlibMargin of its own
// length, libdeflate's otherwise, ties included, as the trial of a band compressed whole
// always kept it (the trial on a band in parts kept zlib's). Ties are rare: made to agree
// either way, the trials changed no file of the identity set (2282 files and settings).
// The margin is for the band past the trial, which zlib compresses at two to three times
// libdeflate's time and a small win on the trial's bytes often does not carry over to.
constexpr bool KeepsZlibStream(size_t byZlib, size_t byLibdeflate, double zlibMargin) {
  return static_cast<double>(byZlib) * (1 + zlibMargin) < static_cast<double>(byLibdeflate);
}

class TBandDeflater {
 public:
  explicit TBandDeflater(const TBandDeflateSettings& settings);
  TBandDeflater(const TBandDeflater&) = delete;
  TBandDeflater& operator=(const TBandDeflater&) = delete;

  TDeflateError Init();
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
    return FSettings.Way == TBandDeflateWay::Zlib || FSettings.Way == TBandDeflateWay::ZlibOrRuns;
  }
  bool Begin(uint8_t* out, size_t room, size_t count, std::span<const uint8_t> dictionary = {});
  bool Add(const uint8_t* in, size_t count);
  size_t End(bool last, const uint8_t* out);

 private:
  static bool ResetZlib(z_stream& stream, std::span<const uint8_t> dictionary,
                        const TZlibSearch& search = {});
  bool ResetZlib(std::span<const uint8_t> dictionary) {
    return ResetZlib(*FDeflate.Get(), dictionary, FSettings.ZlibSearch);
  }
  bool FeedBoth(const uint8_t* in, size_t count);
  bool EndTrial();
  size_t ReopenFinalBlock(uint8_t* out, size_t length);

  TBandDeflateSettings FSettings;
  TLibdeflateCompressor FCompressor;
  TZlibDeflateStream FDeflate;
  TZlibDeflateStream FRuns;            // the run-length matcher, in a trial against FDeflate
  z_stream* FActive = FDeflate.Get();  // the stream that a band's rows go to
  size_t FTrialLeft = 0;               // bytes the trial still takes; none when it is over
  uint8_t* FOut = nullptr;
  size_t FRoom = 0;
  std::vector<uint8_t> FSecond;
};
