#pragma once
// A zlib stream compressor for small inputs (the rows of an icon or a sprite), where
// general compressors spend more time clearing their tables than compressing: every
// table here is sized to the input and kept between calls, so a caller keeps one per
// thread. Hash chains with lazy matching, short matches taken only when they cost less
// than their bytes as literals, one block, the smallest of dynamic, fixed and stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The largest input: positions are kept in 16 bits. The encoder gives it less (its
// setting WholeStream.SmallDeflateBelow, measured there); inputs past the 32 KiB window
// are what test and fuzz its matches at the window's edge.
inline constexpr size_t kSmallDeflateMaxBytes = size_t{64} << 10;

class TSmallDeflater {
 public:
  TSmallDeflater();
  ~TSmallDeflater();
  TSmallDeflater(const TSmallDeflater&) = delete;
  TSmallDeflater& operator=(const TSmallDeflater&) = delete;

  // The most bytes Compress writes for an input of inputBytes (its stored blocks).
  static size_t Bound(size_t inputBytes);

  // Writes the zlib stream of input to output and returns its length; 0 when input is
  // over kSmallDeflateMaxBytes or output is shorter than the stream. Throws
  // std::bad_alloc.
  size_t Compress(std::span<const uint8_t> input, std::span<uint8_t> output);

  // Compress in two steps, so that of two inputs compressed to keep the smaller, the
  // larger is never written (its writing is a sixth of its time): Prepare finds the
  // stream of input and returns its length (0 when input is over kSmallDeflateMaxBytes),
  // and Write then writes it, input unchanged meanwhile, as Compress does.
  size_t Prepare(std::span<const uint8_t> input);
  size_t Write(std::span<uint8_t> output);

 private:
  // The codes Prepare chose, for Write.
  struct TPrepared;

  std::vector<uint16_t> FHead;
  std::vector<uint16_t> FPrev;
  // A literal, or a match as length | distance << 16.
  std::vector<uint32_t> FSymbols;
  std::unique_ptr<TPrepared> FPrepared;
};
