#include "deflate/DeflateFinalBlock.h"

#include <array>
#include <cstring>

#include "deflate/DeflateFormat.h"
#include "deflate/DeflateHuffmanCode.h"

namespace {

// The stream's bits, lowest first, 56 or more at hand after each Refill. Past the end it
// reads zeros, as far as a few bytes: a stream that needs them is refused by the caller,
// which compares the bits taken with the bits there are.
class TBitCursor {
 public:
  explicit TBitCursor(std::span<const uint8_t> bytes) : FBytes(bytes) {}

  // false once the zeros past the end run to more than a word, so that no broken stream
  // walks on for ever.
  bool Refill() {
    if (FNext + sizeof(uint64_t) <= FBytes.size()) {
      // A whole word at once: the bytes past those counted are loaded again next time.
      uint64_t word = 0;
      std::memcpy(&word, FBytes.data() + FNext, sizeof word);
      FBits |= word << FCount;
      FNext += static_cast<size_t>((63 - FCount) >> 3);
      FCount |= 56;
      return true;
    }
    while (FCount < 56) {
      const uint64_t byte = FNext < FBytes.size() ? FBytes[FNext] : 0;
      FBits |= byte << FCount;
      FCount += 8;
      ++FNext;
    }
    return FNext <= FBytes.size() + sizeof(uint64_t);
  }
  uint64_t Bits() const { return FBits; }
  int Count() const { return FCount; }
  void Drop(int count) {
    FBits >>= count;
    FCount -= count;
  }
  uint32_t Take(int count) {
    const auto value = static_cast<uint32_t>(FBits & ((uint64_t{1} << count) - 1));
    Drop(count);
    return value;
  }
  // The bits taken so far.
  size_t Bit() const { return FNext * 8 - static_cast<size_t>(FCount); }
  bool Within() const { return Bit() <= FBytes.size() * 8; }
  // Goes on at a byte; false past the end.
  bool Seek(size_t byte) {
    if (byte > FBytes.size()) return false;
    FNext = byte;
    FBits = 0;
    FCount = 0;
    return true;
  }

 private:
  std::span<const uint8_t> FBytes;
  size_t FNext = 0;  // the next byte not yet in FBits
  uint64_t FBits = 0;
  int FCount = 0;
};

// The lengths of a dynamic block's two codes, read into them.
bool ReadDynamicCodes(TBitCursor& cursor, THuffmanCode& literals, THuffmanCode& distances) {
  if (!cursor.Refill()) return false;
  const int literalCount = static_cast<int>(cursor.Take(5)) + 257;
  const int distanceCount = static_cast<int>(cursor.Take(5)) + 1;
  const int lengthCount = static_cast<int>(cursor.Take(4)) + 4;
  if (literalCount > kDeflateLitLenSymbols || distanceCount > kDeflateDistanceSymbols) {
    return false;
  }
  uint8_t lengthLengths[kDeflateCodeLengthSymbols] = {};
  for (int i = 0; i < lengthCount; ++i) {
    if (cursor.Count() < 3 && !cursor.Refill()) return false;
    lengthLengths[kDeflateCodeLengthOrder[i]] = static_cast<uint8_t>(cursor.Take(3));
  }
  THuffmanCode lengthCode;
  if (!lengthCode.Build(lengthLengths, kDeflateCodeLengthSymbols, false)) return false;
  uint8_t lengths[kDeflateLitLenSymbols + kDeflateDistanceSymbols] = {};
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    // A code of 7 bits and 7 extra bits at most.
    if (cursor.Count() < 2 * kDeflateMaxCodeLengthBits && !cursor.Refill()) return false;
    int length = 0;
    const int symbol = lengthCode.Decode(cursor.Bits(), length);
    if (symbol < 0) return false;
    cursor.Drop(length);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    const int run = symbol == 16   ? 3 + static_cast<int>(cursor.Take(2))
                    : symbol == 17 ? 3 + static_cast<int>(cursor.Take(3))
                                   : 11 + static_cast<int>(cursor.Take(7));
    if ((symbol == 16 && i == 0) || i + run > total) return false;
    const uint8_t value = symbol == 16 ? lengths[i - 1] : 0;
    for (int k = 0; k < run; ++k) lengths[i++] = value;
  }
  if (lengths[kDeflateEndOfBlock] == 0) return false;
  return literals.Build(lengths, literalCount, true) &&
         distances.Build(lengths + literalCount, distanceCount, true);
}

// Reads a block's codes up to its end-of-block code.
bool SkipCodes(TBitCursor& cursor, const THuffmanCode& literals, const THuffmanCode& distances) {
  for (;;) {
    // A length's code and extra bits and a distance's: 48 bits at most.
    if (cursor.Count() < 48 && !cursor.Refill()) return false;
    int length = 0;
    int symbol = literals.Decode(cursor.Bits(), length);
    if (symbol < 0) return false;
    cursor.Drop(length);
    if (symbol < kDeflateEndOfBlock) continue;
    if (symbol == kDeflateEndOfBlock) return true;
    symbol -= kDeflateEndOfBlock + 1;
    if (symbol >= static_cast<int>(sizeof kDeflateLengthExtra)) return false;
    cursor.Drop(kDeflateLengthExtra[symbol]);
    symbol = distances.Decode(cursor.Bits(), length);
    if (symbol < 0 || symbol >= kDeflateDistanceSymbols) return false;
    cursor.Drop(length + kDeflateDistanceExtra[symbol]);
  }
}

}  // namespace

std::optional<TDeflateFinalBlock> FindDeflateFinalBlock(std::span<const uint8_t> stream) {
  static const auto kFixedCodes = [] {
    std::array<THuffmanCode, 2> codes;
    codes[0].Build(kDeflateFixedLengths.data(), kDeflateFixedLitLenSymbols, true);
    codes[1].Build(kDeflateFixedLengths.data() + kDeflateFixedLitLenSymbols,
                   kDeflateFixedDistanceSymbols, true);
    return codes;
  }();
  TBitCursor cursor(stream);
  THuffmanCode literals;
  THuffmanCode distances;
  for (;;) {
    if (!cursor.Refill()) return std::nullopt;
    const size_t headerBit = cursor.Bit();
    const bool final = cursor.Take(1) != 0;
    const uint32_t type = cursor.Take(2);
    if (type == 0) {
      cursor.Drop(cursor.Count() % 8);
      const uint32_t length = cursor.Take(16);
      const uint32_t complement = cursor.Take(16);
      if (length != (complement ^ 0xFFFF) || !cursor.Seek(cursor.Bit() / 8 + length)) {
        return std::nullopt;
      }
    } else if (type == 1) {
      if (!SkipCodes(cursor, kFixedCodes[0], kFixedCodes[1])) return std::nullopt;
    } else if (type == 2) {
      if (!ReadDynamicCodes(cursor, literals, distances) ||
          !SkipCodes(cursor, literals, distances)) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    if (!cursor.Within()) return std::nullopt;
    if (final) return TDeflateFinalBlock{headerBit, cursor.Bit()};
  }
}
