#include "png/decode/PngStreamCheck.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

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
constexpr size_t kWindowBytes = size_t{1} << 15;
constexpr size_t kOutputBytes = size_t{1} << 20;
constexpr size_t kLongestMatch = 258;

constexpr int kMaxCodeBits = 15;
// Codes up to this long are looked up in one step; longer ones, rare, bit by bit.
constexpr int kTableBits = 10;
constexpr int kMaxSymbols = 288;

// A canonical Huffman code of deflate, as zlib builds it: the lengths of an
// over-subscribed code, or of an incomplete one other than a single code of one bit,
// are refused (zlib's "invalid code lengths set", "invalid literal/lengths set",
// "invalid distances set"); a code of no symbols is taken where zlib takes it, and any
// symbol read from it is an error.
class THuffmanCode {
 public:
  // single: whether a lone code of one bit is taken (not for the code lengths' code).
  bool Build(const uint8_t* lengths, int count, bool single) {
    std::fill(std::begin(FCount), std::end(FCount), uint16_t{0});
    for (int i = 0; i < count; ++i) ++FCount[lengths[i]];
    FCount[0] = 0;
    int longest = 0;
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      left = (left << 1) - FCount[bits];
      if (left < 0) return false;
      if (FCount[bits] > 0) longest = bits;
    }
    std::fill(std::begin(FTable), std::end(FTable), uint16_t{0});
    if (longest == 0) return true;
    if (left > 0 && (!single || longest != 1)) return false;
    uint16_t offsets[kMaxCodeBits + 2] = {};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      offsets[bits + 1] = static_cast<uint16_t>(offsets[bits] + FCount[bits]);
    }
    for (int symbol = 0; symbol < count; ++symbol) {
      if (lengths[symbol] != 0) FSymbol[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    // The table, indexed by the next kTableBits bits of the stream (a code's first bit
    // lowest).
    uint32_t code = 0;
    int index = 0;
    for (int bits = 1; bits <= kTableBits; ++bits, code <<= 1) {
      for (int i = 0; i < FCount[bits]; ++i, ++code, ++index) {
        uint32_t reversed = 0;
        for (int b = 0; b < bits; ++b) reversed |= ((code >> b) & 1u) << (bits - 1 - b);
        const auto entry = static_cast<uint16_t>(bits << 9 | FSymbol[index]);
        for (uint32_t slot = reversed; slot < (1u << kTableBits); slot += 1u << bits) {
          FTable[slot] = entry;
        }
      }
    }
    return true;
  }

  // The symbol whose code starts the bits (lowest first), and its length; -1 for bits
  // that start no code.
  int Decode(uint64_t bits, int& length) const {
    const uint16_t entry = FTable[bits & ((1u << kTableBits) - 1)];
    if (entry != 0) {
      length = entry >> 9;
      return entry & 0x1FF;
    }
    int code = 0;
    int first = 0;
    int index = 0;
    for (int count = 1; count <= kMaxCodeBits; ++count) {
      code |= static_cast<int>((bits >> (count - 1)) & 1u);
      const int here = FCount[count];
      if (code - first < here) {
        length = count;
        return FSymbol[index + code - first];
      }
      index += here;
      first = (first + here) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  uint16_t FCount[kMaxCodeBits + 1] = {};
  uint16_t FSymbol[kMaxSymbols] = {};
  uint16_t FTable[1u << kTableBits] = {};
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Inflates the zlib stream of a run of IDAT chunks into a window of its own, as zlib
// would and at several times its speed on long matches (zlib copies them a byte at a
// time), and checks the filter type of each row as it comes out. zlib's rules are kept
// wherever they can change the answer; a distance beyond the window that the stream's
// header states is let through, as zlib itself lets it through within one call's
// output.
class TStreamChecker {
 public:
  TStreamChecker(TByteReader& chunks, std::span<const TPngRowRun> rows)
      : FChunks(chunks), FRows(rows), FOutput(kOutputBytes + kLongestMatch) {
    for (const TPngRowRun& run : rows) FRawBytes += run.RowBytes * run.Rows;
  }

  bool FillsRows() {
    uint64_t header = 0;
    if (!Take(16, header)) return false;
    const auto method = static_cast<uint32_t>(header & 0xFF);
    const auto flags = static_cast<uint32_t>(header >> 8);
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || (method << 8 | flags) % 31 != 0 ||
        (flags & 0x20) != 0) {
      return false;
    }
    for (bool last = false; !last;) {
      uint64_t blockHeader = 0;
      if (!Take(3, blockHeader)) return false;
      last = (blockHeader & 1) != 0;
      const uint64_t type = blockHeader >> 1;
      const bool inflated = type == 0   ? StoredBlock()
                            : type == 1 ? FixedBlock()
                            : type == 2 ? DynamicBlock()
                                        : false;
      if (FDone) return true;
      if (!inflated) return false;
    }
    return false;  // the stream ended before the rows
  }

 private:
  // Up to 57 more bits in FBits from the chunks, fewer only at their end.
  void Refill() {
    while (FCount <= 56) {
      if (FNext == FEnd && !NextPiece()) return;
      FBits |= uint64_t{*FNext++} << FCount;
      FCount += 8;
    }
  }

  // The run's end is final: read on, the chunks after a chunk that is not an IDAT would
  // be taken from the middle of that chunk.
  bool NextPiece() {
    if (FRunEnded) return false;
    std::span<const uint8_t> data;
    do {
      uint32_t length = 0;
      uint32_t type = 0;
      if (!TryReadBigEndian32(FChunks, length) || !TryReadBigEndian32(FChunks, type) ||
          type != PngChunkType("IDAT") || !FChunks.TryBytes(length, data) || !FChunks.TrySkip(4)) {
        FRunEnded = true;
        return false;
      }
    } while (data.empty());
    FNext = data.data();
    FEnd = data.data() + data.size();
    return true;
  }

  bool Take(int count, uint64_t& value) {
    if (FCount < count) Refill();
    if (FCount < count) return false;
    value = FBits & ((uint64_t{1} << count) - 1);
    FBits >>= count;
    FCount -= count;
    return true;
  }

  bool Symbol(const THuffmanCode& code, int& symbol) {
    if (FCount < kMaxCodeBits) Refill();
    int length = 0;
    symbol = code.Decode(FBits, length);
    if (symbol < 0 || length > FCount) return false;
    FBits >>= length;
    FCount -= length;
    return true;
  }

  // Room for a match or one stored byte; the window's last 32 KiB moved back when full.
  void MakeRoom() {
    if (FAt <= kOutputBytes) return;
    std::memmove(FOutput.data(), FOutput.data() + FAt - kWindowBytes, kWindowBytes);
    FBase += FAt - kWindowBytes;
    FAt = kWindowBytes;
  }

  // The filter bytes among the bytes just out; FDone once the rows are all out.
  bool Emitted() {
    const uint64_t end = FBase + FAt;
    while (FRun < FRows.size() && FNextFilter < end) {
      if (FOutput[static_cast<size_t>(FNextFilter - FBase)] > kPngLastFilterType) return false;
      FNextFilter += FRows[FRun].RowBytes;
      if (++FRowInRun == FRows[FRun].Rows) {
        FRowInRun = 0;
        ++FRun;
      }
    }
    FDone = end >= FRawBytes;
    return true;
  }

  bool StoredBlock() {
    FBits >>= FCount % 8;
    FCount -= FCount % 8;
    uint64_t lengths = 0;
    if (!Take(32, lengths)) return false;
    const auto length = static_cast<uint32_t>(lengths & 0xFFFF);
    if ((lengths >> 16) != (~length & 0xFFFF)) return false;
    for (uint32_t i = 0; i < length; ++i) {
      uint64_t byte = 0;
      if (!Take(8, byte)) return false;
      MakeRoom();
      FOutput[FAt++] = static_cast<uint8_t>(byte);
      if (!Emitted()) return false;
      if (FDone) return true;
    }
    return true;
  }

  bool FixedBlock() {
    uint8_t lengths[kMaxSymbols + 32];
    std::fill(lengths, lengths + 144, uint8_t{8});
    std::fill(lengths + 144, lengths + 256, uint8_t{9});
    std::fill(lengths + 256, lengths + 280, uint8_t{7});
    std::fill(lengths + 280, lengths + 288, uint8_t{8});
    std::fill(lengths + 288, lengths + 320, uint8_t{5});
    FLiterals.Build(lengths, 288, true);
    FDistances.Build(lengths + 288, 32, true);
    return Codes();
  }

  bool DynamicBlock() {
    uint64_t counts = 0;
    if (!Take(14, counts)) return false;
    const int literals = static_cast<int>(counts & 0x1F) + 257;
    const int distances = static_cast<int>((counts >> 5) & 0x1F) + 1;
    const int codeLengths = static_cast<int>(counts >> 10) + 4;
    if (literals > 286 || distances > 30) return false;
    uint8_t lengthLengths[19] = {};
    for (int i = 0; i < codeLengths; ++i) {
      uint64_t length = 0;
      if (!Take(3, length)) return false;
      lengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(length);
    }
    THuffmanCode lengthCode;
    // zlib builds a code of no symbols here too, and then fails on the lengths it reads.
    if (!lengthCode.Build(lengthLengths, 19, false) ||
        std::all_of(std::begin(lengthLengths), std::end(lengthLengths),
                    [](uint8_t length) { return length == 0; })) {
      return false;
    }
    uint8_t lengths[286 + 30] = {};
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
      if (symbol == 16) {
        if (i == 0 || !Take(2, extra)) return false;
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
           FDistances.Build(lengths + literals, distances, true) && Codes();
  }

  bool Codes() {
    for (;;) {
      int symbol = 0;
      if (!Symbol(FLiterals, symbol)) return false;
      if (symbol < 256) {
        MakeRoom();
        FOutput[FAt++] = static_cast<uint8_t>(symbol);
      } else if (symbol == 256) {
        return true;
      } else {
        symbol -= 257;
        if (symbol >= 29) return false;
        uint64_t extra = 0;
        if (!Take(kLengthExtra[symbol], extra)) return false;
        const size_t length = kLengthBase[symbol] + extra;
        int distanceSymbol = 0;
        if (!Symbol(FDistances, distanceSymbol) || distanceSymbol >= 30 ||
            !Take(kDistanceExtra[distanceSymbol], extra)) {
          return false;
        }
        const size_t distance = kDistanceBase[distanceSymbol] + extra;
        if (distance > FBase + FAt) return false;  // before the stream's start
        MakeRoom();
        Copy(distance, length);
      }
      if (!Emitted()) return false;
      if (FDone) return true;
    }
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

  TByteReader& FChunks;
  std::span<const TPngRowRun> FRows;
  uint64_t FRawBytes = 0;
  const uint8_t* FNext = nullptr;
  const uint8_t* FEnd = nullptr;
  bool FRunEnded = false;
  uint64_t FBits = 0;
  int FCount = 0;
  std::vector<uint8_t> FOutput;
  size_t FAt = 0;      // where the next byte goes in FOutput
  uint64_t FBase = 0;  // the stream's bytes before FOutput's first
  // The next row's filter byte: where it lies in the rows, and its run and row there.
  uint64_t FNextFilter = 0;
  size_t FRun = 0;
  uint64_t FRowInRun = 0;
  bool FDone = false;
  THuffmanCode FLiterals;
  THuffmanCode FDistances;
};

}  // namespace

bool PictureNeedsStreamCheck(uint32_t width, uint32_t height, size_t fileBytes) noexcept {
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
    return checker.FillsRows();
  });
}
