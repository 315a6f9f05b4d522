#pragma once
// Little-endian fields as the data file and BMP headers hold them, for tests, benchmarks
// and fuzz tools that build such files by hand or read them back. Any byte container
// serves (std::vector<uint8_t>, std::string, QByteArray).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

// Appends the count low bytes of value, lowest first.
template <typename TBytes>
void AppendLittleEndian(TBytes& bytes, uint32_t value, int count = 4) {
  for (int i = 0; i < count; ++i) {
    bytes.push_back(static_cast<typename TBytes::value_type>((value >> (8 * i)) & 0xFF));
  }
}

template <typename TBytes = std::vector<uint8_t>>
TBytes LittleEndian32(uint32_t value) {
  TBytes bytes;
  AppendLittleEndian(bytes, value);
  return bytes;
}

// The field at offset. A file under test may be cut short, so a field past its end
// throws std::out_of_range rather than reading beyond it.
template <typename TBytes>
uint32_t LittleEndian32At(const TBytes& bytes, size_t offset) {
  const auto size = static_cast<size_t>(std::size(bytes));
  if (offset > size || size - offset < 4) throw std::out_of_range("field past the end");
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}
