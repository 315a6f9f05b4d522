#include "png/decode/PngHollowFileCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "deflate/DeflateFormat.h"
#include "deflate/DeflateHuffmanCode.h"
#include "png/PngFormat.h"
#include "png/decode/PngChunkWalk.h"
#include "system/ByteReader.h"
#include "system/Limits.h"
#include "system/OutOfMemory.h"

namespace {

// What decoding holds beside the picture: libpng's rows and zlib's window, or the fast
// path's chunk list and each thread's inflate state and rows. A picture that fails on its
// last row costs all of it on top, so it is counted before the picture is let through
// unchecked.
constexpr int64_t kDecodeWorkingSetBytes = int64_t{8} << 20;

// How much a check inflates into its window before it moves the last 32 KiB back to the
// start: the move costs a thirty-second of the bytes written.
constexpr size_t kWindowBytes = kDeflateWindowBytes;
constexpr size_t kOutputBytes = size_t{1} << 20;

// The data of the run's next IDAT chunk that holds any; false at the run's end. The end is
// final: read on, the chunks after a chunk that is not an IDAT would be taken from the
// middle of that chunk.
bool NextIdatData(TByteReader& chunks, std::span<const uint8_t>& data) {
  do {
    uint32_t length = 0;
    uint32_t type = 0;
    if (!TryReadBigEndian32(chunks, length) || !TryReadBigEndian32(chunks, type) ||
        type != PngChunkType("IDAT") || !chunks.TryBytes(length, data) || !chunks.TrySkip(4)) {
      return false;
    }
  } while (data.empty());
  return true;
}

// The pieces in which libpng hands the run's data to zlib, one after another: each
// chunk's data cut from its start into pieces of kLibpngIdatPieceBytes.
class TLibpngPieces {
 public:
  explicit TLibpngPieces(const TByteReader& chunks) : FChunks(chunks) {}

  // Moves end, in the stream's bytes, past the next piece; false at the run's end.
  bool Next(uint64_t& end) {
    if (FLeft == 0) {
      std::span<const uint8_t> data;
      if (FEnded || !NextIdatData(FChunks, data)) {
        FEnded = true;
        return false;
      }
      FLeft = data.size();
    }
    const uint64_t piece = std::min<uint64_t>(FLeft, kLibpngIdatPieceBytes);
    FLeft -= piece;
    end += piece;
    return true;
  }

 private:
  TByteReader FChunks;
  uint64_t FLeft = 0;
  bool FEnded = false;
};

// Inflates the zlib stream of a run of IDAT chunks into a window of its own, as zlib
// would and at several times its speed on long matches (zlib copies them a byte at a
// time), checks the filter type of each row as it comes out, and answers as libpng,
// running zlib on the same bytes, would. zlib's rules are kept wherever they can change
// the answer, and so is the way libpng calls it: a call for each row, the input given in
// pieces (TLibpngPieces), the next piece as soon as a call begins with none left.
class TStreamChecker {
 public:
  TStreamChecker(const TByteReader& chunks, std::span<const TPngRowRun> rows)
      : FChunks(chunks), FPieces(chunks), FRows(rows), FOutput(kOutputBytes + kDeflateMaxMatch) {
    for (const TPngRowRun& run : rows) FRawBytes += run.RowBytes * run.Rows;
  }

  bool Decodes() {
    uint64_t header = 0;
    if (!Take(16, header)) return false;
    TZlibHeader zlibHeader;
    if (!ReadZlibHeader(static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8),
                        zlibHeader) ||
        zlibHeader.PresetDictionary) {
      return false;
    }
    FWindowBytes = uint64_t{1} << zlibHeader.WindowBits;
    for (FLast = false; !FLast;) {
      uint64_t blockHeader = 0;
      if (!Take(3, blockHeader)) return false;
      FLast = (blockHeader & 1) != 0;
      const uint64_t type = blockHeader >> 1;
      const bool inflated = type == 0   ? StoredBlock()
                            : type == 1 ? FixedBlock()
                            : type == 2 ? DynamicBlock()
                                        : false;
      if (FDone) return inflated && AfterTheRows();
      if (!inflated) return false;
    }
    return false;  // the stream ended before the rows
  }

 private:
  // Up to 57 more bits in FBits from the chunks, fewer only at their end or at the limit.
  void Refill() {
    while (FCount <= 56 && FBytesRead < FByteLimit) {
      if (FNext == FEnd && !NextPiece()) return;
      FBits |= uint64_t{*FNext++} << FCount;
      FCount += 8;
      ++FBytesRead;
    }
  }

  bool NextPiece() {
    std::span<const uint8_t> data;
    if (FRunEnded || !NextIdatData(FChunks, data)) {
      FRunEnded = true;
      return false;
    }
    FNext = data.data();
    FEnd = data.data() + data.size();
    return true;
  }

  // The stream's bytes zlib has taken in so far: those of every bit read, as it takes a
  // byte only when it needs one of its bits.
  uint64_t Pulled() const { return (FBytesRead * 8 - static_cast<uint64_t>(FCount) + 7) / 8; }

  // False when the bits ran out (FShort) or the data is damaged.
  bool Take(int count, uint64_t& value) {
    if (FCount < count) Refill();
    if (FCount < count) {
      FShort = true;
      return false;
    }
    value = FBits & ((uint64_t{1} << count) - 1);
    FBits >>= count;
    FCount -= count;
    return true;
  }

  bool Symbol(const THuffmanCode& code, int& symbol) {
    if (FCount < kDeflateMaxCodeBits) Refill();
    int length = 1;  // a code that starts nowhere is known for one by its first bit
    symbol = code.Decode(FBits, length);
    if (length > FCount) {
      FShort = true;
      return false;
    }
    if (symbol < 0) return false;
    FBits >>= length;
    FCount -= length;
    return true;
  }

  // Room for a match or one stored byte; the window's last 32 KiB moved back when full.
  void MakeRoom() {
    if (FAt <= kOutputBytes) return;
    HashOutput();
    std::memmove(FOutput.data(), FOutput.data() + FAt - kWindowBytes, kWindowBytes);
    FBase += FAt - kWindowBytes;
    FAt = kWindowBytes;
    FHashed = kWindowBytes;
  }

  // The Adler-32 of the bytes out so far, for the end of the stream.
  void HashOutput() {
    FAdler = PngAdler32({FOutput.data() + FHashed, FAt - FHashed}, FAdler);
    FHashed = FAt;
  }

  // The pieces libpng has given zlib once it has taken pulled bytes.
  void LoadUpTo(uint64_t pulled) {
    while (FLoadedEnd < pulled && FPieces.Next(FLoadedEnd)) FCallStart = FBase + FAt;
  }

  // Before the bytes of an item go out; pulled is what zlib has taken once it has read
  // the item's codes (for a stored byte, the bytes before it).
  bool BeforeOutput(uint64_t pulled) {
    const uint64_t at = FBase + FAt;
    if (FNextFilter == at && at > 0 && FRun < FRows.size()) {
      return RowCallStarts(FPulledAfterOutput, pulled, at);
    }
    if (FWindowBytes < kWindowBytes) LoadUpTo(pulled);
    return true;
  }

  // Each row is a call of zlib's own, and the call before it read on to the codes of the
  // row's first byte: before is what zlib had taken when the row before was out, after
  // what it has taken with those codes. libpng gives the call the next piece when none is
  // left, and at the run's end fails ("Not enough image data"), even when zlib holds the
  // bits of the rows still to come.
  bool RowCallStarts(uint64_t before, uint64_t after, uint64_t rowStart) {
    LoadUpTo(before);
    FCallStart = rowStart;
    // The codes ran past the input: the row's call takes the next piece for them.
    if (after > FLoadedEnd) {
      LoadUpTo(after);
      FCallStart = rowStart;
      return true;
    }
    return after < FLoadedEnd || FPieces.Next(FLoadedEnd);
  }

  // The filter bytes among the bytes just out from itemStart on; FDone once the rows are
  // all out.
  bool Emitted(uint64_t itemStart, uint64_t pulled) {
    const uint64_t end = FBase + FAt;
    while (FRun < FRows.size() && FNextFilter < end) {
      if (FNextFilter > itemStart && !RowCallStarts(pulled, pulled, FNextFilter)) return false;
      if (FOutput[static_cast<size_t>(FNextFilter - FBase)] > kPngLastFilterType) return false;
      FNextFilter += FRows[FRun].RowBytes;
      if (++FRowInRun == FRows[FRun].Rows) {
        FRowInRun = 0;
        ++FRun;
      }
    }
    FDone = end >= FRawBytes;
    FRowsEndWithinItem = end > FRawBytes;
    FPulledAfterOutput = Pulled();
    return true;
  }

  bool StoredLength(uint32_t& length) {
    FBits >>= FCount % 8;
    FCount -= FCount % 8;
    uint64_t lengths = 0;
    if (!Take(32, lengths)) return false;
    length = static_cast<uint32_t>(lengths & 0xFFFF);
    return (lengths >> 16) == (~length & 0xFFFF);
  }

  bool StoredBlock() {
    uint32_t length = 0;
    if (!StoredLength(length)) return false;
    for (uint32_t i = 0; i < length; ++i) {
      uint64_t byte = 0;
      if (!Take(8, byte)) return false;
      // zlib copies stored bytes without taking them first.
      const uint64_t pulled = Pulled() - 1;
      MakeRoom();
      const uint64_t at = FBase + FAt;
      if (!BeforeOutput(pulled)) return false;
      FOutput[FAt++] = static_cast<uint8_t>(byte);
      if (!Emitted(at, pulled)) return false;
      if (FDone) {
        FRowsEndWithinItem = i + 1 < length;
        FLastItemStored = true;
        return true;
      }
    }
    return true;
  }

  // Built for each fixed block, which a flat picture's stream may hold by the thousand: from
  // a table made once, as filling the lengths symbol by symbol took a flat 8192 x 8192
  // picture's check from 54 to 63 ms.
  void FixedCodes() {
    FLiterals.Build(kDeflateFixedLengths.data(), kDeflateFixedLitLenSymbols, true);
    FDistances.Build(kDeflateFixedLengths.data() + kDeflateFixedLitLenSymbols,
                     kDeflateFixedDistanceSymbols, true);
  }

  bool FixedBlock() {
    FixedCodes();
    return Codes();
  }

  bool DynamicCodes() {
    uint64_t counts = 0;
    if (!Take(14, counts)) return false;
    const int literals = static_cast<int>(counts & 0x1F) + 257;
    const int distances = static_cast<int>((counts >> 5) & 0x1F) + 1;
    const int codeLengths = static_cast<int>(counts >> 10) + 4;
    if (literals > kDeflateLitLenSymbols || distances > kDeflateDistanceSymbols) return false;
    uint8_t lengthLengths[kDeflateCodeLengthSymbols] = {};
    for (int i = 0; i < codeLengths; ++i) {
      uint64_t length = 0;
      if (!Take(3, length)) return false;
      lengthLengths[kDeflateCodeLengthOrder[i]] = static_cast<uint8_t>(length);
    }
    THuffmanCode lengthCode;
    if (!lengthCode.Build(lengthLengths, kDeflateCodeLengthSymbols, false)) return false;
    if (std::all_of(std::begin(lengthLengths), std::end(lengthLengths),
                    [](uint8_t length) { return length == 0; })) {
      // zlib builds a code of no symbols here too, reads a zero length off each bit, and
      // then finds no end of block.
      for (int i = 0; i < literals + distances; ++i) {
        uint64_t bit = 0;
        if (!Take(1, bit)) return false;
      }
      return false;
    }
    uint8_t lengths[kDeflateLitLenSymbols + kDeflateDistanceSymbols] = {};
    for (int i = 0; i < literals + distances;) {
      int symbol = 0;
      if (!Symbol(lengthCode, symbol)) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeated = 0;
      uint64_t extra = 0;
      int times = 0;
      // zlib takes a repeat's extra bits before it looks at what it repeats.
      if (symbol == 16) {
        if (!Take(2, extra) || i == 0) return false;
        repeated = lengths[i - 1];
        times = 3 + static_cast<int>(extra);
      } else if (symbol == 17) {
        if (!Take(3, extra)) return false;
        times = 3 + static_cast<int>(extra);
      } else {
        if (!Take(7, extra)) return false;
        times = 11 + static_cast<int>(extra);
      }
      if (i + times > literals + distances) return false;
      std::fill(lengths + i, lengths + i + times, repeated);
      i += times;
    }
    if (lengths[256] == 0) return false;  // no end of block
    return FLiterals.Build(lengths, literals, true) &&
           FDistances.Build(lengths + literals, distances, true);
  }

  bool DynamicBlock() { return DynamicCodes() && Codes(); }

  // The length and distance of a match whose length symbol (past 256) has been read.
  bool Match(int symbol, size_t& length, size_t& distance) {
    symbol -= 257;
    if (symbol >= 29) return false;
    uint64_t extra = 0;
    if (!Take(kDeflateLengthExtra[symbol], extra)) return false;
    length = kDeflateLengthBase[symbol] + extra;
    int distanceSymbol = 0;
    if (!Symbol(FDistances, distanceSymbol) || distanceSymbol >= kDeflateDistanceSymbols ||
        !Take(kDeflateDistanceExtra[distanceSymbol], extra)) {
      return false;
    }
    distance = kDeflateDistanceBase[distanceSymbol] + extra;
    return true;
  }

  // zlib reaches back into what the call has written and the window it keeps, at most the
  // header's size; a match that runs into the next row goes on in the next call.
  bool WithinWindow(size_t distance, size_t length) const {
    const uint64_t at = FBase + FAt;
    if (distance > at - FCallStart + std::min(FWindowBytes, FCallStart)) return false;
    return distance <= FWindowBytes || FRun == FRows.size() || FNextFilter <= at ||
           FNextFilter >= at + length;
  }

  bool Codes() {
    for (;;) {
      int symbol = 0;
      if (!Symbol(FLiterals, symbol)) return false;
      if (symbol == 256) return true;
      size_t length = 1;
      size_t distance = 0;
      if (symbol > 256 && !Match(symbol, length, distance)) return false;
      const uint64_t pulled = Pulled();
      MakeRoom();
      const uint64_t at = FBase + FAt;
      if (!BeforeOutput(pulled)) return false;
      if (symbol < 256) {
        FOutput[FAt++] = static_cast<uint8_t>(symbol);
      } else {
        if (distance > at) return false;  // before the stream's start
        if (FWindowBytes < kWindowBytes && !WithinWindow(distance, length)) return false;
        Copy(distance, length);
      }
      if (!Emitted(at, pulled)) return false;
      if (FDone) return true;
    }
  }

  // What zlib reads on in the call that gives the last row, from the input libpng has
  // given it by then, until it needs room for a byte (none is left): a literal, a match,
  // a stored byte, or the end of the stream with its Adler-32. Damage found there fails
  // libpng; the end of that input, or bytes past the rows, do not.
  bool AfterTheRows() {
    if (FRowsEndWithinItem) return true;
    LoadUpTo(Pulled());
    // The bits read ahead past what zlib has been given are put back.
    const uint64_t over = FBytesRead - std::min(FBytesRead, FLoadedEnd);
    FCount -= static_cast<int>(std::min<uint64_t>(8 * over, static_cast<uint64_t>(FCount)));
    FBits &= FCount == 64 ? ~uint64_t{0} : (uint64_t{1} << FCount) - 1;
    FBytesRead -= over;
    FByteLimit = FLoadedEnd;
    HashOutput();
    FShort = false;
    // After a stored block's last byte its block is over; after a literal or a match, the
    // next code follows.
    bool inCodes = !FLastItemStored;
    for (;;) {
      if (inCodes) {
        int symbol = 0;
        if (!Symbol(FLiterals, symbol)) return FShort;
        size_t length = 0;
        size_t distance = 0;
        if (symbol < 256) return true;
        if (symbol > 256) return Match(symbol, length, distance) || FShort;
      }
      if (FLast) return AdlerMatches() || FShort;
      uint64_t blockHeader = 0;
      if (!Take(3, blockHeader)) return true;
      FLast = (blockHeader & 1) != 0;
      const uint64_t type = blockHeader >> 1;
      if (type == 0) {
        uint32_t length = 0;
        if (!StoredLength(length)) return FShort;
        if (length > 0) return true;
        inCodes = false;
      } else if (type == 1) {
        FixedCodes();
        inCodes = true;
      } else if (type == 2) {
        if (!DynamicCodes()) return FShort;
        inCodes = true;
      } else {
        return false;
      }
    }
  }

  bool AdlerMatches() {
    FBits >>= FCount % 8;
    FCount -= FCount % 8;
    uint64_t stated = 0;
    if (!Take(32, stated)) return false;
    const auto bytes = static_cast<uint32_t>(stated);
    return ((bytes & 0xFF) << 24 | (bytes & 0xFF00) << 8 | (bytes >> 8 & 0xFF00) | bytes >> 24) ==
           FAdler;
  }

  // A match: length bytes from distance back, which may overlap what it writes.
  void Copy(size_t distance, size_t length) {
    uint8_t* out = FOutput.data() + FAt;
    const uint8_t* from = out - distance;
    FAt += length;
    if (distance >= length) {
      std::memcpy(out, from, length);
      return;
    }
    if (distance == 1) {
      std::memset(out, *from, length);
      return;
    }
    // The pattern of distance bytes, doubled each step.
    std::memcpy(out, from, distance);
    for (size_t done = distance; done < length; done *= 2) {
      std::memcpy(out + done, out, std::min(done, length - done));
    }
  }

  TByteReader FChunks;
  TLibpngPieces FPieces;
  std::span<const TPngRowRun> FRows;
  uint64_t FRawBytes = 0;
  const uint8_t* FNext = nullptr;
  const uint8_t* FEnd = nullptr;
  bool FRunEnded = false;
  uint64_t FBits = 0;
  int FCount = 0;
  uint64_t FBytesRead = 0;             // the stream's bytes taken into FBits
  uint64_t FByteLimit = ~uint64_t{0};  // none read past it
  bool FShort = false;                 // the last read failed for want of bits
  uint64_t FWindowBytes = 0;           // as the zlib header states it
  uint64_t FLoadedEnd = 0;             // the end of the pieces libpng has given zlib
  uint64_t FCallStart = 0;             // where zlib's current call began to write
  uint64_t FPulledAfterOutput = 0;     // what zlib had taken when the last byte went out
  std::vector<uint8_t> FOutput;
  size_t FAt = 0;      // where the next byte goes in FOutput
  uint64_t FBase = 0;  // the stream's bytes before FOutput's first
  size_t FHashed = 0;  // FOutput's bytes counted in FAdler
  uint32_t FAdler = 1;
  // The next row's filter byte: where it lies in the rows, and its run and row there.
  uint64_t FNextFilter = 0;
  size_t FRun = 0;
  uint64_t FRowInRun = 0;
  bool FDone = false;
  bool FRowsEndWithinItem = false;  // the last row ends inside a match or stored block
  bool FLastItemStored = false;
  bool FLast = false;  // the block being read is the stream's last
  THuffmanCode FLiterals;
  THuffmanCode FDistances;
};

}  // namespace

bool PictureNeedsHollowFileCheck(uint32_t width, uint32_t height, size_t fileBytes) noexcept {
  const int64_t pictureBytes = int64_t{width} * int64_t{height} * 4;
  return pictureBytes + kDecodeWorkingSetBytes > HollowFileBudget(static_cast<int64_t>(fileBytes));
}

bool IdatRunFillsRows(std::span<const uint8_t> bytes, size_t idatOffset,
                      std::span<const TPngRowRun> rows) noexcept {
  TByteReader reader(bytes);
  if (!reader.TrySkip(idatOffset)) return false;
  // Without the window's memory nothing can be told; libpng then decides as it always has.
  return OnOutOfMemory(true, [&] {
    TStreamChecker checker(reader, rows);
    return checker.Decodes();
  });
}
