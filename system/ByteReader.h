#pragma once
// A bounds-checked little-endian reader over bytes held in memory. Every read is checked
// against the end; the Try forms report a short read by returning false, the others
// throw EShortRead. Positions are 64-bit so that no offset taken from a file can wrap.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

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
