#pragma once
// The canonical Huffman codes of deflate's blocks read from their lengths, for the
// readers here that walk a stream's codes themselves: the PNG decoder's check of a hollow
// file and the band deflater's search for a piece's final block.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "deflate/DeflateFormat.h"

// The fixed code's lengths, literals and lengths first, then distances.
inline constexpr auto kDeflateFixedLengths = [] {
  std::array<uint8_t, kDeflateFixedLitLenSymbols + kDeflateFixedDistanceSymbols> lengths{};
  for (int symbol = 0; symbol < kDeflateFixedLitLenSymbols; ++symbol) {
    lengths[static_cast<size_t>(symbol)] = DeflateFixedLitLenBits(symbol);
  }
  for (int symbol = 0; symbol < kDeflateFixedDistanceSymbols; ++symbol) {
    lengths[static_cast<size_t>(kDeflateFixedLitLenSymbols + symbol)] = kDeflateFixedDistanceBits;
  }
  return lengths;
}();

// A canonical Huffman code of deflate, as zlib builds it: the lengths of an
// over-subscribed code, or of an incomplete one other than a single code of one bit,
// are refused (zlib's "invalid code lengths set", "invalid literal/lengths set",
// "invalid distances set"); a code of no symbols is taken where zlib takes it, and any
// symbol read from it is an error.
class THuffmanCode {
 public:
  // Codes up to this long are looked up in one step; longer ones, rare, bit by bit.
  static constexpr int kTableBits = 10;

  // single: whether a lone code of one bit is taken (not for the code lengths' code).
  bool Build(const uint8_t* lengths, int count, bool single) {
    std::fill(std::begin(FCount), std::end(FCount), uint16_t{0});
    for (int i = 0; i < count; ++i) ++FCount[lengths[i]];
    FCount[0] = 0;
    int longest = 0;
    int left = 1;
    for (int bits = 1; bits <= kDeflateMaxCodeBits; ++bits) {
      left = (left << 1) - FCount[bits];
      if (left < 0) return false;
      if (FCount[bits] > 0) longest = bits;
    }
    std::fill(std::begin(FTable), std::end(FTable), uint16_t{0});
    if (longest == 0) return true;
    if (left > 0 && (!single || longest != 1)) return false;
    uint16_t offsets[kDeflateMaxCodeBits + 2] = {};
    for (int bits = 1; bits <= kDeflateMaxCodeBits; ++bits) {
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
    for (int count = 1; count <= kDeflateMaxCodeBits; ++count) {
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
  uint16_t FCount[kDeflateMaxCodeBits + 1] = {};
  uint16_t FSymbol[kDeflateFixedLitLenSymbols] = {};
  uint16_t FTable[1u << kTableBits] = {};
};
