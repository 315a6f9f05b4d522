#pragma once
// The fixed pieces of deflate (RFC 1951) and of the zlib stream around it (RFC 1950),
// once for every compressor and inflater here: the window, the match lengths, the tables
// of length and distance codes, the order of the code lengths, the fixed code, and the
// zlib header and trailer.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kDeflateWindowBits = 15;
inline constexpr size_t kDeflateWindowBytes = size_t{1} << kDeflateWindowBits;
inline constexpr size_t kDeflateMinMatch = 3;
inline constexpr size_t kDeflateMaxMatch = 258;
// Deflate codes a run of 258 bytes in two bits at best, so no stream expands by more.
inline constexpr uint64_t kMaxDeflateExpansion = 1032;

inline constexpr int kDeflateEndOfBlock = 256;
inline constexpr int kDeflateLitLenSymbols = 286;   // 288 in the fixed code, two unused
inline constexpr int kDeflateDistanceSymbols = 30;  // 32 in the fixed code, two unused
inline constexpr int kDeflateCodeLengthSymbols = 19;
inline constexpr int kDeflateMaxCodeBits = 15;
inline constexpr int kDeflateMaxCodeLengthBits = 7;

// Of length codes 257 to 285 and distance codes 0 to 29: the first length or distance
// each stands for, and the extra bits after it.
inline constexpr uint16_t kDeflateLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kDeflateLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDeflateDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDeflateDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code lengths' code.
inline constexpr uint8_t kDeflateCodeLengthOrder[kDeflateCodeLengthSymbols] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// The extra bits of code-length symbols 16 (repeat the last), 17 and 18 (zeros).
inline constexpr uint8_t kDeflateCodeLengthRunExtra[3] = {2, 3, 7};

// The fixed code of a block of type 1: the bits of each of its 288 literal/length
// symbols, and of each of its 32 distance symbols.
constexpr uint8_t DeflateFixedLitLenBits(int symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr int kDeflateFixedLitLenSymbols = 288;
inline constexpr int kDeflateFixedDistanceSymbols = 32;
inline constexpr uint8_t kDeflateFixedDistanceBits = 5;

// The zlib stream: a two-byte header, deflate data, the Adler-32 of what it holds.
inline constexpr size_t kZlibHeaderBytes = 2;
inline constexpr size_t kZlibAdlerBytes = 4;

struct TZlibHeader {
  int WindowBits = kDeflateWindowBits;
  bool PresetDictionary = false;
};

// The header's two bytes read: false when they are not a zlib header of deflate data (the
// method is not 8, the window above 32 KiB, or the check bits do not check). Every
// reader here reads the header through this and adds its own demands.
constexpr bool ReadZlibHeader(uint8_t method, uint8_t flags, TZlibHeader& header) {
  if ((method & 0x0F) != 8 || (method >> 4) > kDeflateWindowBits - 8 ||
      (method << 8 | flags) % 31 != 0) {
    return false;
  }
  header.WindowBits = (method >> 4) + 8;
  header.PresetDictionary = (flags & 0x20) != 0;
  return true;
}

// The level a header claims, which no reader acts on: 0 fastest to 3 slowest.
enum class TZlibLevelMark : uint8_t { Fastest = 0, Fast = 1, Default = 2, Best = 3 };

// The header of a stream of deflate data with a 32 KiB window and no dictionary, as every
// writer here starts one.
constexpr std::array<uint8_t, kZlibHeaderBytes> ZlibHeader(TZlibLevelMark mark) {
  constexpr unsigned kMethod = 8 | (kDeflateWindowBits - 8) << 4;
  const unsigned flags = static_cast<unsigned>(mark) << 6;
  const unsigned check = (31 - (kMethod << 8 | flags) % 31) % 31;
  return {static_cast<uint8_t>(kMethod), static_cast<uint8_t>(flags | check)};
}
static_assert(ZlibHeader(TZlibLevelMark::Fastest) == std::array<uint8_t, 2>{0x78, 0x01});
static_assert(ZlibHeader(TZlibLevelMark::Default) == std::array<uint8_t, 2>{0x78, 0x9C});
