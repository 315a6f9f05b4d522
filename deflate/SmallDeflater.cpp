#include "deflate/SmallDeflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "deflate/DeflateFormat.h"
#include "system/ByteReader.h"

namespace {

constexpr uint16_t kNoPosition = 0xFFFF;  // past every position a chain is walked from

// Positions are kept in 16 bits, and every position a hash is taken at (4 bytes or more
// before the end) lies below kNoPosition.
static_assert(kSmallDeflateMaxBytes <= 65536);

struct TLengthCode {
  uint16_t Base[29];
  uint8_t Extra[29];
  uint8_t Code[kDeflateMaxMatch + 1];  // of each length, 0 to 28
};

constexpr TLengthCode MakeLengthCode() {
  TLengthCode table{};
  for (int code = 0; code < 29; ++code) {
    table.Base[code] = kDeflateLengthBase[code];
    table.Extra[code] = kDeflateLengthExtra[code];
    // Code 27's range reaches 258, which code 28, last, takes back.
    for (unsigned i = 0; i < (1u << kDeflateLengthExtra[code]); ++i) {
      table.Code[kDeflateLengthBase[code] + i] = static_cast<uint8_t>(code);
    }
  }
  return table;
}

struct TDistanceCode {
  uint16_t Base[kDeflateDistanceSymbols];
  uint8_t Extra[kDeflateDistanceSymbols];
  // Of distance d: Small[d - 1] up to 256, Large[(d - 1) >> 7] above (as zlib has it).
  uint8_t Small[256];
  uint8_t Large[256];
};

constexpr TDistanceCode MakeDistanceCode() {
  TDistanceCode table{};
  for (int code = 0; code < kDeflateDistanceSymbols; ++code) {
    table.Base[code] = kDeflateDistanceBase[code];
    table.Extra[code] = kDeflateDistanceExtra[code];
    for (unsigned i = 0; i < (1u << kDeflateDistanceExtra[code]); ++i) {
      const unsigned distance = kDeflateDistanceBase[code] + i;
      if (distance <= 256) table.Small[distance - 1] = static_cast<uint8_t>(code);
      table.Large[(distance - 1) >> 7] = static_cast<uint8_t>(code);
    }
  }
  return table;
}

constexpr TLengthCode kLengthCode = MakeLengthCode();
constexpr TDistanceCode kDistanceCode = MakeDistanceCode();

unsigned DistanceCode(unsigned distance) {
  return distance <= 256 ? kDistanceCode.Small[distance - 1]
                         : kDistanceCode.Large[(distance - 1) >> 7];
}

uint32_t Load32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

uint64_t Load64(const uint8_t* at) {
  uint64_t value = 0;
  std::memcpy(&value, at, 8);
  return value;
}

// How many bytes from a and b agree, at most limit.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t length = 0;
  while (length + 8 <= limit) {
    const uint64_t differ = Load64(a + length) ^ Load64(b + length);
    if (differ != 0) {
      const int same = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                  : std::countl_zero(differ);
      return length + static_cast<size_t>(same / 8);
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// The matcher's settings. Each position's longest match is sought on a chain of earlier
// positions that share its first 4 bytes, and among those sharing 3 in the latest only.
struct TMatchSettings {
  unsigned Depth = 35;     // candidates tried at a position, half of it one byte on
  size_t Nice = 128;       // a match this long is taken without looking further
  size_t FarThree = 8192;  // a match of 3 bytes further than this costs more than literals
  // The shortest match is chosen anew for each part of this many bytes, by how many
  // byte values it holds, and only in inputs of at least ShortestFrom bytes.
  size_t ShortestPart = 4096;
  size_t ShortestFrom = 512;
  // A match of at most PricedUpTo bytes is taken only when it costs less than its bytes
  // as literals: MatchBits and its extra bits against what each literal has cost so far
  // (with LiteralPrior symbols more, so that the first few are not judged too cheap).
  // The positions it covers are then searched only Rejected candidates deep. Zlib's
  // filtered strategy drops every match under 6 bytes instead.
  size_t PricedUpTo = 6;
  unsigned MatchBits = 11;
  unsigned LiteralPrior = 256;
  unsigned Rejected = 8;
};

constexpr TMatchSettings kMatch{};

struct TFrequencies {
  std::array<uint32_t, kDeflateLitLenSymbols> LitLen{};
  std::array<uint32_t, kDeflateDistanceSymbols> Distance{};
};

struct TCandidates {
  size_t Three;
  size_t Four;
};

class TMatcher {
 public:
  TMatcher(std::span<const uint8_t> input, uint16_t* heads, unsigned hashBits, uint16_t* prev)
      : FIn(input.data()),
        FSize(input.size()),
        FHead3(heads),
        FHead4(heads + (size_t{1} << hashBits)),
        FPrev(prev),
        FShift(32 - hashBits) {}

  // Whether matches are sought at position: 4 bytes from it are needed for its hash.
  bool Searched(size_t position) const { return position + 4 <= FSize; }

  // Puts a searched position at the head of its chains; the candidates before it.
  TCandidates Insert(size_t position) {
    const uint32_t bytes = Load32(FIn + position);
    const uint32_t hash3 = ((bytes & 0xFFFFFFu) * 0x1E35A7BDu) >> FShift;
    const uint32_t hash4 = (bytes * 0x1E35A7BDu) >> FShift;
    const TCandidates candidates{FHead3[hash3], FHead4[hash4]};
    FHead3[hash3] = static_cast<uint16_t>(position);
    FPrev[position] = FHead4[hash4];
    FHead4[hash4] = static_cast<uint16_t>(position);
    return candidates;
  }

  void InsertRange(size_t first, size_t end) {
    end = std::min(end, FSize >= 3 ? FSize - 3 : 0);
    for (size_t position = first; position < end; ++position) Insert(position);
  }

  // The longest match at a searched position longer than shortest (which is at least
  // 2), trying at most depth candidates, and its distance; shortest when there is none.
  size_t Longest(size_t position, TCandidates candidates, size_t shortest, unsigned depth,
                 unsigned& distance) const {
    const size_t limit = std::min(kDeflateMaxMatch, FSize - position);
    size_t best = shortest;
    if (best >= limit) return best;
    const size_t nice = std::min(kMatch.Nice, limit);
    const uint8_t* current = FIn + position;
    const uint32_t first = Load32(current);
    if (best < 3 && Near(position, candidates.Three) &&
        ((Load32(FIn + candidates.Three) ^ first) & 0xFFFFFFu) == 0) {
      best = 3;
      distance = static_cast<unsigned>(position - candidates.Three);
      if (best >= limit) return best;
    }
    size_t candidate = candidates.Four;
    for (; depth > 0 && Near(position, candidate); --depth, candidate = FPrev[candidate]) {
      const uint8_t* earlier = FIn + candidate;
      if (best >= 4) {
        if (Load32(earlier + best - 3) != Load32(current + best - 3)) continue;
      }
      if (Load32(earlier) != first) continue;
      const size_t length = 4 + MatchLength(earlier + 4, current + 4, limit - 4);
      if (length > best) {
        best = length;
        distance = static_cast<unsigned>(position - candidate);
        if (best >= nice) break;
      }
    }
    return best;
  }

 private:
  static bool Near(size_t position, size_t candidate) {
    return candidate < position && position - candidate <= kDeflateWindowBytes;
  }

  const uint8_t* FIn;
  size_t FSize;
  uint16_t* FHead3;
  uint16_t* FHead4;
  uint16_t* FPrev;
  unsigned FShift;
};

class TSymbolWriter {
 public:
  TSymbolWriter(uint32_t* symbols, TFrequencies& frequencies)
      : FSymbols(symbols), FFrequencies(frequencies) {}
  void Literal(uint8_t byte) {
    FSymbols[FCount++] = byte;
    ++FFrequencies.LitLen[byte];
  }
  void Match(size_t length, unsigned distance) {
    FSymbols[FCount++] = static_cast<uint32_t>(length) | distance << 16;
    ++FFrequencies.LitLen[257 + kLengthCode.Code[length]];
    ++FFrequencies.Distance[DistanceCode(distance)];
  }
  size_t Count() const { return FCount; }
  size_t End() {
    FSymbols[FCount++] = kDeflateEndOfBlock;
    ++FFrequencies.LitLen[kDeflateEndOfBlock];
    return FCount;
  }

 private:
  uint32_t* FSymbols;
  TFrequencies& FFrequencies;
  size_t FCount = 0;
};

// The shortest match worth taking in a part of so many byte values: there each literal
// costs few bits, and each further length or distance code its share of the header.
// Measured on icons and sprites against libdeflate's level 6 (which has a rule of the
// kind): 0.1 % fewer bytes on their rows than the table beside it, 1 % on the few
// transparent ones.
struct TShortestMatch {
  int BelowValues;
  size_t Length;
};
constexpr TShortestMatch kShortestMatch[] = {{4, 9}, {8, 8}, {12, 7}, {24, 6}, {48, 5}, {96, 4}};

// 16 log2 of 1 + i / 16, rounded.
constexpr uint8_t kLog2Fraction[16] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};

// 16 log2 of value (at least 1), within a sixteenth of a bit or so.
unsigned Log2Sixteenths(uint32_t value) {
  const unsigned whole = static_cast<unsigned>(std::bit_width(value)) - 1;
  const unsigned fraction = whole >= 4 ? (value >> (whole - 4)) & 15 : (value << (4 - whole)) & 15;
  return 16 * whole + kLog2Fraction[fraction];
}

size_t ShortestMatch(std::span<const uint8_t> part) {
  bool seen[256] = {};
  for (const uint8_t byte : part) seen[byte] = true;
  int values = 0;
  for (const bool value : seen) values += value ? 1 : 0;
  for (const TShortestMatch& rule : kShortestMatch) {
    if (values < rule.BelowValues) return rule.Length;
  }
  return kDeflateMinMatch;
}

// Whether a short match costs no less than its bytes as literals, by the block's
// literals so far.
bool WorseThanLiterals(const uint8_t* at, size_t length, unsigned distance,
                       const TFrequencies& frequencies, size_t symbols) {
  if (length > kMatch.PricedUpTo) return false;
  const unsigned matchCost = 16 * (kMatch.MatchBits + kLengthCode.Extra[kLengthCode.Code[length]] +
                                   kDistanceCode.Extra[DistanceCode(distance)]);
  const unsigned all = Log2Sixteenths(static_cast<uint32_t>(symbols + kMatch.LiteralPrior));
  unsigned literalCost = 0;
  for (size_t i = 0; i < length; ++i) {
    literalCost += all - Log2Sixteenths(frequencies.LitLen[at[i]] + 1);
  }
  return literalCost <= matchCost;
}

// Lazy matching: a match is taken only when the next position offers none that is worth
// a literal more, judged by the lengths and the distances' extra bits. Returns the
// number of symbols written.
size_t FindMatches(std::span<const uint8_t> input, TMatcher& matcher, uint32_t* symbols,
                   TFrequencies& frequencies) {
  const uint8_t* in = input.data();
  const size_t size = input.size();
  TSymbolWriter writer(symbols, frequencies);
  size_t position = 0;
  size_t shortest = kDeflateMinMatch;
  size_t nextShortest = 0;
  size_t cheapUntil = 0;
  while (position < size) {
    if (position >= nextShortest && size >= kMatch.ShortestFrom) {
      const size_t part = std::min(kMatch.ShortestPart, size - position);
      shortest = ShortestMatch(input.subspan(position, part));
      nextShortest = position + part;
    }
    if (!matcher.Searched(position)) {
      writer.Literal(in[position++]);
      continue;
    }
    unsigned distance = 0;
    size_t length =
        matcher.Longest(position, matcher.Insert(position), shortest - 1,
                        position < cheapUntil ? kMatch.Rejected : kMatch.Depth, distance);
    if (length < shortest || (length == kDeflateMinMatch && distance > kMatch.FarThree)) {
      writer.Literal(in[position++]);
      continue;
    }
    if (WorseThanLiterals(in + position, length, distance, frequencies, writer.Count())) {
      // Its tail is no better, and what starts inside it seldom longer.
      cheapUntil = position + length;
      writer.Literal(in[position++]);
      continue;
    }
    size_t start = position++;  // of the match held
    while (length < kMatch.Nice && matcher.Searched(position)) {
      unsigned nextDistance = 0;
      const size_t next = matcher.Longest(position, matcher.Insert(position), length - 1,
                                          kMatch.Depth / 2, nextDistance);
      ++position;
      const int gain = 4 * (static_cast<int>(next) - static_cast<int>(length)) +
                       std::bit_width(distance) - std::bit_width(nextDistance);
      if (next < length || gain <= 2) break;
      writer.Literal(in[start]);
      start = position - 1;
      length = next;
      distance = nextDistance;
    }
    writer.Match(length, distance);
    matcher.InsertRange(position, start + length);
    position = start + length;
  }
  return writer.End();
}

// Code lengths of at most maxBits for the symbols' frequencies: Huffman's by Moffat and
// Katajainen's method in place, the deepest leaves then moved up as zlib does. At
// least two symbols get a length, so that every inflater takes the code as complete.
void BuildLengths(const uint32_t* frequencies, int symbols, unsigned maxBits, uint8_t* lengths) {
  uint32_t sorted[kDeflateLitLenSymbols];  // frequency << 9 | symbol, then lengths in that order
  int used = 0;
  for (int symbol = 0; symbol < symbols; ++symbol) {
    lengths[symbol] = 0;
    if (frequencies[symbol] != 0) {
      sorted[used++] = frequencies[symbol] << 9 | static_cast<uint32_t>(symbol);
    }
  }
  if (used < 2) {
    const int first = used == 1 ? static_cast<int>(sorted[0] & 511) : 0;
    lengths[first] = 1;
    lengths[first == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(sorted, sorted + used);
  uint32_t weight[kDeflateLitLenSymbols];
  for (int i = 0; i < used; ++i) weight[i] = sorted[i] >> 9;
  // The tree's inner nodes, then each node's depth, then each leaf's depth.
  weight[0] += weight[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < used - 1; ++next) {
    if (leaf >= used || weight[root] < weight[leaf]) {
      weight[next] = weight[root];
      weight[root++] = static_cast<uint32_t>(next);
    } else {
      weight[next] = weight[leaf++];
    }
    if (leaf >= used || (root < next && weight[root] < weight[leaf])) {
      weight[next] += weight[root];
      weight[root++] = static_cast<uint32_t>(next);
    } else {
      weight[next] += weight[leaf++];
    }
  }
  weight[used - 2] = 0;
  for (int next = used - 3; next >= 0; --next) weight[next] = weight[weight[next]] + 1;
  int available = 1;
  int inner = 0;
  uint32_t depth = 0;
  root = used - 2;
  int next = used - 1;
  while (available > 0) {
    while (root >= 0 && weight[root] == depth) {
      ++inner;
      --root;
    }
    while (available > inner) {
      weight[next--] = depth;
      --available;
    }
    available = 2 * inner;
    ++depth;
    inner = 0;
  }
  // weight[i] is now the length of sorted[i]'s symbol, longest first.
  unsigned count[kDeflateMaxCodeBits + 1] = {};
  for (int i = 0; i < used; ++i) ++count[std::min<uint32_t>(weight[i], maxBits)];
  uint32_t kraft = 0;
  for (unsigned bits = 1; bits <= maxBits; ++bits) kraft += count[bits] << (maxBits - bits);
  while (kraft > (1u << maxBits)) {
    unsigned bits = maxBits - 1;
    while (count[bits] == 0) --bits;
    --count[bits];
    count[bits + 1] += 2;
    --count[maxBits];
    --kraft;
  }
  int at = 0;
  for (unsigned bits = maxBits; bits >= 1; --bits) {
    for (unsigned i = 0; i < count[bits]; ++i) {
      lengths[sorted[at++] & 511] = static_cast<uint8_t>(bits);
    }
  }
}

uint32_t Reverse16(uint32_t value) {
  value = (value & 0x5555u) << 1 | (value >> 1 & 0x5555u);
  value = (value & 0x3333u) << 2 | (value >> 2 & 0x3333u);
  value = (value & 0x0F0Fu) << 4 | (value >> 4 & 0x0F0Fu);
  return (value & 0x00FFu) << 8 | (value >> 8 & 0x00FFu);
}

// Canonical codes of the lengths, bit-reversed for a writer that starts at the low bit.
void BuildCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
  unsigned count[kDeflateMaxCodeBits + 1] = {};
  for (int symbol = 0; symbol < symbols; ++symbol) ++count[lengths[symbol]];
  count[0] = 0;
  unsigned next[kDeflateMaxCodeBits + 2] = {};
  unsigned code = 0;
  for (unsigned bits = 1; bits <= kDeflateMaxCodeBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int symbol = 0; symbol < symbols; ++symbol) {
    const unsigned bits = lengths[symbol];
    if (bits == 0) continue;
    const unsigned value = next[bits]++;
    codes[symbol] = static_cast<uint16_t>(Reverse16(value) >> (16 - bits));
  }
}

struct TCode {
  uint8_t LitLenLengths[kDeflateFixedLitLenSymbols];
  uint8_t DistanceLengths[kDeflateFixedDistanceSymbols];
  uint16_t LitLen[kDeflateFixedLitLenSymbols];
  uint16_t Distance[kDeflateFixedDistanceSymbols];
};

TCode MakeFixedCode() {
  TCode code{};
  for (int symbol = 0; symbol < kDeflateFixedLitLenSymbols; ++symbol) {
    code.LitLenLengths[symbol] = DeflateFixedLitLenBits(symbol);
  }
  for (int symbol = 0; symbol < kDeflateFixedDistanceSymbols; ++symbol) {
    code.DistanceLengths[symbol] = kDeflateFixedDistanceBits;
  }
  BuildCodes(code.LitLenLengths, kDeflateFixedLitLenSymbols, code.LitLen);
  BuildCodes(code.DistanceLengths, kDeflateFixedDistanceSymbols, code.Distance);
  return code;
}

const TCode& FixedCode() {
  static const TCode code = MakeFixedCode();
  return code;
}

// The code lengths of a dynamic block's two codes, run-length coded: each item is a
// code-length symbol | its extra bits << 8.
struct TCodeLengthRuns {
  uint16_t Items[kDeflateLitLenSymbols + kDeflateDistanceSymbols];
  int Count = 0;
  uint32_t Frequencies[kDeflateCodeLengthSymbols] = {};
  uint8_t Lengths[kDeflateCodeLengthSymbols] = {};
  uint16_t Codes[kDeflateCodeLengthSymbols] = {};
  int LitLenCount = 0;
  int DistanceCount = 0;
  int CodeLengthCount = 0;

  void Add(unsigned symbol, unsigned extra) {
    Items[Count++] = static_cast<uint16_t>(symbol | extra << 8);
    ++Frequencies[symbol];
  }
};

void RunLengthCode(const TCode& code, TCodeLengthRuns& runs) {
  runs.LitLenCount = kDeflateLitLenSymbols;
  while (runs.LitLenCount > 257 && code.LitLenLengths[runs.LitLenCount - 1] == 0) {
    --runs.LitLenCount;
  }
  runs.DistanceCount = kDeflateDistanceSymbols;
  while (runs.DistanceCount > 1 && code.DistanceLengths[runs.DistanceCount - 1] == 0) {
    --runs.DistanceCount;
  }
  uint8_t all[kDeflateLitLenSymbols + kDeflateDistanceSymbols];
  std::memcpy(all, code.LitLenLengths, static_cast<size_t>(runs.LitLenCount));
  std::memcpy(all + runs.LitLenCount, code.DistanceLengths,
              static_cast<size_t>(runs.DistanceCount));
  const int total = runs.LitLenCount + runs.DistanceCount;
  for (int i = 0; i < total;) {
    const uint8_t length = all[i];
    int run = 1;
    while (i + run < total && all[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      while (run >= 11) {
        const int part = std::min(run, 138);
        runs.Add(18, static_cast<unsigned>(part - 11));
        run -= part;
      }
      if (run >= 3) {
        runs.Add(17, static_cast<unsigned>(run - 3));
        run = 0;
      }
    } else {
      runs.Add(length, 0);
      --run;
      while (run >= 3) {
        const int part = std::min(run, 6);
        runs.Add(16, static_cast<unsigned>(part - 3));
        run -= part;
      }
    }
    for (; run > 0; --run) runs.Add(length, 0);
  }
  BuildLengths(runs.Frequencies, kDeflateCodeLengthSymbols, kDeflateMaxCodeLengthBits,
               runs.Lengths);
  BuildCodes(runs.Lengths, kDeflateCodeLengthSymbols, runs.Codes);
  runs.CodeLengthCount = kDeflateCodeLengthSymbols;
  while (runs.CodeLengthCount > 4 &&
         runs.Lengths[kDeflateCodeLengthOrder[runs.CodeLengthCount - 1]] == 0) {
    --runs.CodeLengthCount;
  }
}

uint64_t HeaderBits(const TCodeLengthRuns& runs) {
  uint64_t bits = 5 + 5 + 4 + 3 * static_cast<uint64_t>(runs.CodeLengthCount);
  for (int symbol = 0; symbol < kDeflateCodeLengthSymbols; ++symbol) {
    const unsigned extra = symbol >= 16 ? kDeflateCodeLengthRunExtra[symbol - 16] : 0;
    bits += uint64_t{runs.Frequencies[symbol]} * (runs.Lengths[symbol] + extra);
  }
  return bits;
}

// The bits of the symbols in a code, extra bits apart.
uint64_t BodyBits(const TFrequencies& frequencies, const TCode& code) {
  uint64_t bits = 0;
  for (int symbol = 0; symbol < kDeflateLitLenSymbols; ++symbol) {
    bits += uint64_t{frequencies.LitLen[symbol]} * code.LitLenLengths[symbol];
  }
  for (int symbol = 0; symbol < kDeflateDistanceSymbols; ++symbol) {
    bits += uint64_t{frequencies.Distance[symbol]} * code.DistanceLengths[symbol];
  }
  return bits;
}

uint64_t ExtraBits(const TFrequencies& frequencies) {
  uint64_t bits = 0;
  for (int code = 0; code < 29; ++code) {
    bits += uint64_t{frequencies.LitLen[257 + code]} * kLengthCode.Extra[code];
  }
  for (int code = 0; code < kDeflateDistanceSymbols; ++code) {
    bits += uint64_t{frequencies.Distance[code]} * kDistanceCode.Extra[code];
  }
  return bits;
}

// Writes from the low bit up; the caller has made room for every byte it puts.
class TBitWriter {
 public:
  explicit TBitWriter(uint8_t* out) : FOut(out) {}

  void Put(uint32_t value, unsigned bits) {
    FBits |= uint64_t{value} << FCount;
    FCount += bits;
    if (FCount >= 32) {
      const uint32_t word = static_cast<uint32_t>(FBits);
      for (int i = 0; i < 4; ++i) FOut[i] = static_cast<uint8_t>(word >> (8 * i));
      FOut += 4;
      FBits >>= 32;
      FCount -= 32;
    }
  }

  uint8_t* Finish() {
    for (unsigned bit = 0; bit < FCount; bit += 8) *FOut++ = static_cast<uint8_t>(FBits >> bit);
    return FOut;
  }

 private:
  uint8_t* FOut;
  uint64_t FBits = 0;
  unsigned FCount = 0;
};

void WriteSymbols(TBitWriter& writer, std::span<const uint32_t> symbols, const TCode& code) {
  for (const uint32_t symbol : symbols) {
    if (symbol < 65536) {
      writer.Put(code.LitLen[symbol], code.LitLenLengths[symbol]);
      continue;
    }
    const unsigned length = symbol & 0xFFFF;
    const unsigned distance = symbol >> 16;
    const unsigned lengthCode = kLengthCode.Code[length];
    const unsigned lengthSymbol = 257 + lengthCode;
    writer.Put(code.LitLen[lengthSymbol] | (length - kLengthCode.Base[lengthCode])
                                               << code.LitLenLengths[lengthSymbol],
               code.LitLenLengths[lengthSymbol] + kLengthCode.Extra[lengthCode]);
    const unsigned distanceCode = DistanceCode(distance);
    writer.Put(code.Distance[distanceCode] | (distance - kDistanceCode.Base[distanceCode])
                                                 << code.DistanceLengths[distanceCode],
               code.DistanceLengths[distanceCode] + kDistanceCode.Extra[distanceCode]);
  }
}

constexpr size_t kStoredBlockBytes = 65535;

size_t StoredBytes(size_t inputBytes) {
  const size_t blocks =
      std::max<size_t>(1, (inputBytes + kStoredBlockBytes - 1) / kStoredBlockBytes);
  return inputBytes + 5 * blocks;
}

enum class TBlock { Stored, Fixed, Dynamic };

}  // namespace

struct TSmallDeflater::TPrepared {
  std::span<const uint8_t> Input;
  size_t SymbolCount = 0;
  size_t StreamBytes = 0;
  TBlock Block = TBlock::Stored;
  TCode Dynamic{};
  TCodeLengthRuns Runs;
};

TSmallDeflater::TSmallDeflater() : FPrepared(std::make_unique<TPrepared>()) {}
TSmallDeflater::~TSmallDeflater() = default;

size_t TSmallDeflater::Bound(size_t inputBytes) {
  return kZlibHeaderBytes + StoredBytes(inputBytes) + kZlibAdlerBytes;
}

size_t TSmallDeflater::Compress(std::span<const uint8_t> input, std::span<uint8_t> output) {
  return Prepare(input) == 0 ? 0 : Write(output);
}

size_t TSmallDeflater::Prepare(std::span<const uint8_t> input) {
  TPrepared& prepared = *FPrepared;
  prepared.Input = {};
  prepared.StreamBytes = 0;
  const size_t size = input.size();
  if (size > kSmallDeflateMaxBytes) return 0;
  // One to two heads a position in each table: half as many or twice gave the same bytes
  // and times.
  const unsigned hashBits = std::clamp(static_cast<unsigned>(std::bit_width(size)), 8u, 15u);
  FHead.resize(size_t{2} << hashBits);
  std::fill(FHead.begin(), FHead.end(), kNoPosition);
  if (FPrev.size() < size) FPrev.resize(size);
  if (FSymbols.size() < size + 1) FSymbols.resize(size + 1);

  TFrequencies frequencies;
  TMatcher matcher(input, FHead.data(), hashBits, FPrev.data());
  prepared.SymbolCount = FindMatches(input, matcher, FSymbols.data(), frequencies);

  TCode& dynamic = prepared.Dynamic;
  BuildLengths(frequencies.LitLen.data(), kDeflateLitLenSymbols, kDeflateMaxCodeBits,
               dynamic.LitLenLengths);
  BuildLengths(frequencies.Distance.data(), kDeflateDistanceSymbols, kDeflateMaxCodeBits,
               dynamic.DistanceLengths);
  TCodeLengthRuns& runs = prepared.Runs;
  runs = TCodeLengthRuns{};
  RunLengthCode(dynamic, runs);
  const uint64_t extraBits = ExtraBits(frequencies);
  const uint64_t dynamicBits = 3 + HeaderBits(runs) + BodyBits(frequencies, dynamic) + extraBits;
  const uint64_t fixedBits = 3 + BodyBits(frequencies, FixedCode()) + extraBits;
  const size_t blockBytes = static_cast<size_t>((std::min(dynamicBits, fixedBits) + 7) / 8);
  const size_t storedBytes = StoredBytes(size);
  prepared.Block = storedBytes <= blockBytes ? TBlock::Stored
                   : dynamicBits < fixedBits ? TBlock::Dynamic
                                             : TBlock::Fixed;
  prepared.Input = input;
  prepared.StreamBytes = kZlibHeaderBytes + std::min(blockBytes, storedBytes) + kZlibAdlerBytes;
  return prepared.StreamBytes;
}

size_t TSmallDeflater::Write(std::span<uint8_t> output) {
  TPrepared& prepared = *FPrepared;
  const size_t streamBytes = prepared.StreamBytes;
  if (streamBytes == 0 || output.size() < streamBytes) return 0;
  const std::span<const uint8_t> input = prepared.Input;
  const size_t size = input.size();
  const std::span<const uint32_t> symbols(FSymbols.data(), prepared.SymbolCount);

  uint8_t* out = output.data();
  constexpr auto kHeader = ZlibHeader(TZlibLevelMark::Default);
  std::memcpy(out, kHeader.data(), kHeader.size());
  out += kZlibHeaderBytes;
  if (prepared.Block == TBlock::Stored) {
    size_t at = 0;
    do {
      const size_t part = std::min(kStoredBlockBytes, size - at);
      out[0] = at + part == size ? 1 : 0;
      out[1] = static_cast<uint8_t>(part);
      out[2] = static_cast<uint8_t>(part >> 8);
      out[3] = static_cast<uint8_t>(~part);
      out[4] = static_cast<uint8_t>(~part >> 8);
      if (part > 0) std::memcpy(out + 5, input.data() + at, part);
      out += 5 + part;
      at += part;
    } while (at < size);
  } else {
    TBitWriter writer(out);
    if (prepared.Block == TBlock::Dynamic) {
      TCode& dynamic = prepared.Dynamic;
      const TCodeLengthRuns& runs = prepared.Runs;
      writer.Put(1 | 2 << 1, 3);
      writer.Put(static_cast<uint32_t>(runs.LitLenCount - 257), 5);
      writer.Put(static_cast<uint32_t>(runs.DistanceCount - 1), 5);
      writer.Put(static_cast<uint32_t>(runs.CodeLengthCount - 4), 4);
      for (int i = 0; i < runs.CodeLengthCount; ++i) {
        writer.Put(runs.Lengths[kDeflateCodeLengthOrder[i]], 3);
      }
      for (int i = 0; i < runs.Count; ++i) {
        const unsigned symbol = runs.Items[i] & 0xFF;
        writer.Put(runs.Codes[symbol], runs.Lengths[symbol]);
        if (symbol >= 16) writer.Put(runs.Items[i] >> 8, kDeflateCodeLengthRunExtra[symbol - 16]);
      }
      BuildCodes(dynamic.LitLenLengths, kDeflateLitLenSymbols, dynamic.LitLen);
      BuildCodes(dynamic.DistanceLengths, kDeflateDistanceSymbols, dynamic.Distance);
      WriteSymbols(writer, symbols, dynamic);
    } else {
      writer.Put(1 | 1 << 1, 3);
      WriteSymbols(writer, symbols, FixedCode());
    }
    out = writer.Finish();
  }
  // libdeflate's Adler-32 by vector instructions: zlib's takes 1.0 against 0.07 us on 4 KiB.
  PutBigEndian32(out, libdeflate_adler32(1, input.data(), size));
  out += kZlibAdlerBytes;
  return static_cast<size_t>(out - output.data());
}
