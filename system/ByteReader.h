#pragma once
// The byte orders of file fields: a bounds-checked little-endian reader over bytes held
// in memory, the big-endian read PNG needs, and the writers of both orders.
//
// A bounds-checked little-endian reader over bytes held in memory. Every read is checked
// against the end; the Try forms report a short read by returning false, the others
// throw EShortRead. Positions are 64-bit so that no offset taken from a file can wrap.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// The bytes ended before a read of the throwing forms.
class EShortRead : public std::runtime_error {
 public:
  EShortRead() : std::runtime_error("read past the end of the bytes") {}
};

class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

  uint64_t Size() const { return FBytes.size(); }
  uint64_t Position() const { return FPosition; }
  uint64_t Remaining() const { return FBytes.size() - FPosition; }
  bool CanRead(uint64_t count) const { return count <= Remaining(); }

  // Moves to an absolute position; false (and no move) past the end.
  bool TrySeek(uint64_t position) {
    if (position > FBytes.size()) return false;
    FPosition = position;
    return true;
  }
  void Seek(uint64_t position) {
    if (!TrySeek(position)) Fail();
  }
  bool TrySkip(uint64_t count) {
    if (!CanRead(count)) return false;
    FPosition += count;
    return true;
  }
  void Skip(uint64_t count) {
    if (!TrySkip(count)) Fail();
  }

  bool TryU8(uint8_t& value) { return TryLittleEndian(value); }

  uint8_t U8() { return Must<uint8_t>(); }
  uint16_t U16() { return Must<uint16_t>(); }
  uint32_t U32() { return Must<uint32_t>(); }
  int32_t S32() { return static_cast<int32_t>(Must<uint32_t>()); }

  // The next count bytes, or an empty span (and no move) when fewer remain.
  bool TryBytes(uint64_t count, std::span<const uint8_t>& bytes) {
    if (!CanRead(count)) return false;
    bytes = FBytes.subspan(static_cast<size_t>(FPosition), static_cast<size_t>(count));
    FPosition += count;
    return true;
  }
  std::span<const uint8_t> Bytes(uint64_t count) {
    std::span<const uint8_t> bytes;
    if (!TryBytes(count, bytes)) Fail();
    return bytes;
  }

  // Everything from the position to the end, without moving.
  std::span<const uint8_t> Rest() const { return FBytes.subspan(static_cast<size_t>(FPosition)); }

 private:
  template <typename T>
  bool TryLittleEndian(T& value) {
    if (!CanRead(sizeof(T))) return false;
    T result = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      result = static_cast<T>(result | (static_cast<T>(FBytes[FPosition + i]) << (8 * i)));
    }
    FPosition += sizeof(T);
    value = result;
    return true;
  }
  template <typename T>
  T Must() {
    T value = 0;
    if (!TryLittleEndian(value)) Fail();
    return value;
  }
  [[noreturn]] static void Fail() { throw EShortRead(); }

  std::span<const uint8_t> FBytes;
  uint64_t FPosition = 0;
};

// Reads a big-endian 32-bit value; false (and no move) when fewer than 4 bytes remain.
inline bool TryReadBigEndian32(TByteReader& reader, uint32_t& value) {
  std::span<const uint8_t> bytes;
  if (!reader.TryBytes(4, bytes)) return false;
  value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
          uint32_t{bytes[3]};
  return true;
}

inline void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

inline void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  const size_t at = out.size();
  out.resize(at + 4);
  PutBigEndian32(out.data() + at, value);
}

inline void PutLittleEndian16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLittleEndian32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
