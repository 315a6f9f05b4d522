#pragma once
// Bytes that no compressor shrinks, the same on every run: for pictures whose files are
// about as long as their pixels and whose saves take long.

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> NoiseBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = 2463534242u;  // xorshift32
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}
