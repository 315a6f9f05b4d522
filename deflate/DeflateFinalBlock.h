#pragma once
// Where the final block of a raw deflate stream begins and ends, to the bit, found by
// reading its blocks' codes without writing what they stand for: the band deflater
// reopens the final block of each piece that libdeflate writes, and zlib's inflate, asked
// to stop at each block, took twice as long to tell where it lies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct TDeflateFinalBlock {
  size_t HeaderBit = 0;  // the block's first bit, the one that marks it final
  size_t EndBit = 0;     // the bit after its end-of-block code, or after its stored bytes
};

// Reads the blocks as zlib's inflate does, and refuses what it refuses but for the
// distances, which are not checked against the bytes before them. nullopt when the
// stream is not one deflate stream, or its final block does not end within the bytes.
std::optional<TDeflateFinalBlock> FindDeflateFinalBlock(std::span<const uint8_t> stream);
