#pragma once
// Test helpers for assembling and taking apart data files byte by byte.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/LittleEndian.h"

using Bytes = std::vector<uint8_t>;

inline Bytes LengthField(uint32_t length) { return LittleEndian32(length); }

inline int32_t LengthAt(const Bytes& file, size_t offset) {
  return static_cast<int32_t>(LittleEndian32At(file, offset));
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
