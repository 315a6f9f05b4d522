#include "deflate/BandDeflater.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "deflate/DeflateFinalBlock.h"

namespace {

// An empty stored block's length and its complement, after its 3 header bits (all zero:
// not final, stored) and the padding to a byte boundary.
constexpr uint8_t kEmptyStoredBlock[4] = {0x00, 0x00, 0xFF, 0xFF};
// The header of an empty stored block may spill into one more byte.
constexpr size_t kFlushBytes = 1 + sizeof kEmptyStoredBlock;

}  // namespace

TBandDeflater::TBandDeflater(const TBandDeflateSettings& settings) : FSettings(settings) {}

TDeflateError TBandDeflater::Init() {
  if (FSettings.Way != TBandDeflateWay::Libdeflate) {
    const int result =
        FDeflate.Init(FSettings.Level, -MAX_WBITS, FSettings.ZlibMemLevel, Z_FILTERED);
    if (result == Z_MEM_ERROR) return TDeflateError::OutOfMemory;
    if (result != Z_OK) return TDeflateError::BadSetting;
    if (FSettings.Way == TBandDeflateWay::Zlib) return TDeflateError::None;
  }
  if (FSettings.Way == TBandDeflateWay::ZlibOrRuns) {
    const int result = FRuns.Init(FSettings.Level, -MAX_WBITS, FSettings.ZlibMemLevel, Z_RLE);
    if (result == Z_MEM_ERROR) return TDeflateError::OutOfMemory;
    if (result != Z_OK) return TDeflateError::BadSetting;
    return TDeflateError::None;
  }
  const int level =
      FSettings.Way == TBandDeflateWay::Trial ? FSettings.LibdeflateLevel : FSettings.Level;
  if (level < 0 || level > 12) return TDeflateError::BadSetting;
  FCompressor = MakeLibdeflateCompressor(level);
  if (!FCompressor) return TDeflateError::OutOfMemory;
  return TDeflateError::None;
}

size_t TBandDeflater::Bound(size_t count) {
  // zlib's bound covers one deflate call with a final block; each flush (a band ends
  // with one, a trial adds one) adds at most an empty stored block and a few bits. A
  // band in two libdeflate pieces may take one piece's constant and flush more.
  const size_t zlibBound =
      FDeflate.Ready() ? deflateBound(FDeflate.Get(), static_cast<uLong>(count)) + 32 : 0;
  const size_t libdeflateBound =
      FCompressor ? libdeflate_deflate_compress_bound(FCompressor.get(), count) + 32 : 0;
  return std::max(zlibBound, libdeflateBound);
}

size_t TBandDeflater::Deflate(const uint8_t* in, size_t count, bool last, uint8_t* out,
                              std::span<const uint8_t> dictionary) {
  if (count > UINT_MAX / 2) return 0;  // bands are far smaller
  switch (FSettings.Way) {
    case TBandDeflateWay::Zlib:
      return DeflateWithZlib(in, count, last, out, dictionary);
    case TBandDeflateWay::Libdeflate:
      return DeflateWithLibdeflate(in, count, last, out, Bound(count));
    case TBandDeflateWay::ZlibOrRuns:
      if (!Begin(out, Bound(count), count, dictionary) || !Add(in, count)) return 0;
      return End(last, out);
    case TBandDeflateWay::Trial:
      break;
  }
  // A trial on the band's first part: which of the two suits the content varies from
  // picture to picture (zlib's filtered strategy, which leaves short matches as
  // literals, wins on smooth photographs), and one part of a band predicts the rest.
  // The winner's trial stays the band's first piece, so only the loser's is work lost:
  // zlib goes on from its flush with its window, libdeflate starts a piece of its own.
  const size_t room = Bound(count);
  const size_t trial = TrialBytes(count);
  if (trial < count) {
    // Room for the trial's part only: the buffer is held by every thread.
    const size_t trialRoom = Bound(trial);
    if (FSecond.size() < trialRoom) FSecond.resize(trialRoom);
    const size_t byLibdeflate = DeflateWithLibdeflate(in, trial, false, FSecond.data(), trialRoom);
    if (byLibdeflate == 0 || !ResetZlib(dictionary)) return 0;
    FDeflate->next_out = out;
    FDeflate->avail_out = static_cast<uInt>(room);
    FDeflate->next_in = const_cast<Bytef*>(in);
    FDeflate->avail_in = static_cast<uInt>(trial);
    if (deflate(FDeflate.Get(), Z_SYNC_FLUSH) != Z_OK || FDeflate->avail_in != 0) return 0;
    const size_t byZlib = static_cast<size_t>(FDeflate->next_out - out);
    if (KeepsZlibStream(byZlib, byLibdeflate, FSettings.ZlibMargin)) {
      FDeflate->next_in = const_cast<Bytef*>(in + trial);
      FDeflate->avail_in = static_cast<uInt>(count - trial);
      const int result = deflate(FDeflate.Get(), last ? Z_FINISH : Z_SYNC_FLUSH);
      if (last ? result != Z_STREAM_END : result != Z_OK || FDeflate->avail_in != 0) return 0;
      return static_cast<size_t>(FDeflate->next_out - out);
    }
    std::memcpy(out, FSecond.data(), byLibdeflate);
    const size_t rest = DeflateWithLibdeflate(in + trial, count - trial, last, out + byLibdeflate,
                                              room - byLibdeflate);
    return rest == 0 ? 0 : byLibdeflate + rest;
  }
  FSecond.resize(room);
  const size_t byLibdeflate = DeflateWithLibdeflate(in, count, last, out, room);
  const size_t byZlib = DeflateWithZlib(in, count, last, FSecond.data(), dictionary);
  if (byLibdeflate == 0 || byZlib == 0) return 0;
  if (!KeepsZlibStream(byZlib, byLibdeflate, FSettings.ZlibMargin)) return byLibdeflate;
  std::memcpy(out, FSecond.data(), byZlib);
  return byZlib;
}

bool TBandDeflater::ResetZlib(z_stream& stream, std::span<const uint8_t> dictionary,
                              const TZlibSearch& search) {
  if (deflateReset(&stream) != Z_OK) return false;
  if (search.NiceLength > 0 && deflateTune(&stream, search.GoodLength, search.MaxLazy,
                                           search.NiceLength, search.MaxChain) != Z_OK) {
    return false;
  }
  if (dictionary.empty()) return true;
  const size_t window = size_t{1} << MAX_WBITS;
  if (dictionary.size() > window) dictionary = dictionary.last(window);
  return deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) ==
         Z_OK;
}

size_t TBandDeflater::TrialBytes(size_t count) const {
  return std::max(count / std::max<size_t>(FSettings.TrialDivisor, 1),
                  std::min(count, FSettings.MinTrialBytes));
}

size_t TBandDeflater::DeflateWithZlib(const uint8_t* in, size_t count, bool last, uint8_t* out,
                                      std::span<const uint8_t> dictionary) {
  if (!ResetZlib(dictionary)) return 0;
  FDeflate->next_in = const_cast<Bytef*>(in);
  FDeflate->avail_in = static_cast<uInt>(count);
  FDeflate->next_out = out;
  FDeflate->avail_out =
      static_cast<uInt>(deflateBound(FDeflate.Get(), static_cast<uLong>(count)) + 16);
  const int result = deflate(FDeflate.Get(), last ? Z_FINISH : Z_SYNC_FLUSH);
  if (last ? result != Z_STREAM_END : result != Z_OK || FDeflate->avail_in != 0) return 0;
  return static_cast<size_t>(FDeflate->next_out - out);
}

bool TBandDeflater::Begin(uint8_t* out, size_t room, size_t count,
                          std::span<const uint8_t> dictionary) {
  if (room > UINT_MAX || !ResetZlib(dictionary)) return false;
  FDeflate->next_out = out;
  FDeflate->avail_out = static_cast<uInt>(room);
  FActive = FDeflate.Get();
  FOut = out;
  FRoom = room;
  FTrialLeft = 0;
  if (!FRuns.Ready()) return true;
  FTrialLeft = TrialBytes(count);
  // Room for the trial's part only: the buffer is held by every thread.
  const size_t trialRoom = deflateBound(FRuns.Get(), static_cast<uLong>(FTrialLeft)) + 32;
  if (trialRoom > UINT_MAX || !ResetZlib(*FRuns.Get(), dictionary)) return false;
  if (FSecond.size() < trialRoom) FSecond.resize(trialRoom);
  FRuns->next_out = FSecond.data();
  FRuns->avail_out = static_cast<uInt>(trialRoom);
  return true;
}

bool TBandDeflater::Add(const uint8_t* in, size_t count) {
  if (FTrialLeft > 0) {
    const size_t trial = std::min(count, FTrialLeft);
    if (!FeedBoth(in, trial)) return false;
    FTrialLeft -= trial;
    if (FTrialLeft == 0 && !EndTrial()) return false;
    in += trial;
    count -= trial;
    if (count == 0) return true;
  }
  FActive->next_in = const_cast<Bytef*>(in);
  FActive->avail_in = static_cast<uInt>(count);
  // The room covers the whole band, so all of it goes in at once.
  return deflate(FActive, Z_NO_FLUSH) == Z_OK && FActive->avail_in == 0;
}

bool TBandDeflater::FeedBoth(const uint8_t* in, size_t count) {
  for (z_stream* stream : {FDeflate.Get(), FRuns.Get()}) {
    stream->next_in = const_cast<Bytef*>(in);
    stream->avail_in = static_cast<uInt>(count);
    if (deflate(stream, Z_NO_FLUSH) != Z_OK || stream->avail_in != 0) return false;
  }
  return true;
}

// Both streams end their block where the trial ends, without the bytes of a flush, so
// that their sizes compare to within a byte; the winner goes on from there. A tie goes to
// the run-length matcher, the faster: rows that filter to nothing but runs (the
// MATE-Stripes renders) tie, and took it 19 against 39 ms on 2 threads.
bool TBandDeflater::EndTrial() {
  for (z_stream* stream : {FDeflate.Get(), FRuns.Get()}) {
    if (deflate(stream, Z_BLOCK) != Z_OK) return false;
  }
  const size_t byZlib = static_cast<size_t>(FDeflate->next_out - FOut);
  const size_t byRuns = static_cast<size_t>(FRuns->next_out - FSecond.data());
  if (byRuns > byZlib) return true;
  std::memcpy(FOut, FSecond.data(), byRuns);
  FRuns->next_out = FOut + byRuns;
  FRuns->avail_out = static_cast<uInt>(FRoom - byRuns);
  FActive = FRuns.Get();
  return true;
}

size_t TBandDeflater::End(bool last, const uint8_t* out) {
  if (FTrialLeft > 0) return 0;  // fewer bytes came than Begin was told
  const int result = deflate(FActive, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (last ? result != Z_STREAM_END : result != Z_OK || FActive->avail_out == 0) return 0;
  return static_cast<size_t>(FActive->next_out - out);
}

size_t TBandDeflater::DeflateWithLibdeflate(const uint8_t* in, size_t count, bool last,
                                            uint8_t* out, size_t room) {
  // Room is kept for the flush that ends the piece.
  if (room < kFlushBytes) return 0;
  const size_t length =
      libdeflate_deflate_compress(FCompressor.get(), in, count, out, room - kFlushBytes);
  if (length == 0 || last) return length;
  return ReopenFinalBlock(out, length);
}

// libdeflate always ends its output with a final block, whose header and end are found
// to the bit: the header's first bit (final) is cleared, and an empty stored block is put
// after the end.
size_t TBandDeflater::ReopenFinalBlock(uint8_t* out, size_t length) {
  const std::optional<TDeflateFinalBlock> block = FindDeflateFinalBlock({out, length});
  if (!block) return 0;
  const size_t headerBit = block->HeaderBit;
  const size_t endBit = block->EndBit;
  if (endBit > length * 8 || endBit <= headerBit) return 0;
  out[headerBit / 8] &= static_cast<uint8_t>(~(1u << (headerBit % 8)));
  // The stored block's header bits, then zeros up to its byte boundary.
  const size_t headerEnd = (endBit + 3 + 7) / 8;
  if (endBit % 8 != 0) out[endBit / 8] &= static_cast<uint8_t>((1u << (endBit % 8)) - 1);
  for (size_t i = (endBit + 7) / 8; i < headerEnd; ++i) out[i] = 0;
  for (size_t i = 0; i < sizeof kEmptyStoredBlock; ++i) out[headerEnd + i] = kEmptyStoredBlock[i];
  return headerEnd + sizeof kEmptyStoredBlock;
}
