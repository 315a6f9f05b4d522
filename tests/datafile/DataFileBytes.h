#pragma once
// Test helpers for assembling and taking apart data files byte by byte.

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes LengthField(uint32_t length) {
  return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

inline int32_t LengthAt(const Bytes& file, size_t offset) {
  return static_cast<int32_t>(uint32_t{file.at(offset)} | uint32_t{file.at(offset + 1)} << 8 |
                              uint32_t{file.at(offset + 2)} << 16 |
                              uint32_t{file.at(offset + 3)} << 24);
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

inline Bytes Slice(const Bytes& bytes, size_t offset, size_t count) {
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset),
               bytes.begin() + static_cast<ptrdiff_t>(offset + count));
}

// The text block of a file, by its length field.
inline Bytes TextBlockOf(const Bytes& file) {
  return Slice(file, 4, static_cast<size_t>(LengthAt(file, 0)));
}
