#pragma once
// Where the BMP reader takes a file's bytes from: bytes already in memory, or an open file
// read by position. Read by position, a file never needs a copy of its own in memory, and
// bands of its rows can be read on several threads at once.

#include <cstddef>
#include <cstdint>
#include <span>

class TBmpSource {
 public:
  virtual ~TBmpSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies count bytes from offset (offset + count <= Size()) to out; false when fewer
  // arrive, which only a file that shrank while it was read does. Safe to call from
  // several threads at once.
  virtual bool ReadAt(uint64_t offset, void* out, size_t count) const = 0;
  // All Size() bytes when they are in memory, else empty.
  virtual std::span<const uint8_t> Memory() const { return {}; }
};

class TBmpMemorySource : public TBmpSource {
 public:
  explicit TBmpMemorySource(std::span<const uint8_t> bytes) : FBytes(bytes) {}
  uint64_t Size() const override { return FBytes.size(); }
  bool ReadAt(uint64_t offset, void* out, size_t count) const override;
  std::span<const uint8_t> Memory() const override { return FBytes; }

 private:
  std::span<const uint8_t> FBytes;
};

// size bytes of an open file from byteOffset on; the handle stays the caller's.
class TBmpFileSource : public TBmpSource {
 public:
  TBmpFileSource(int handle, uint64_t byteOffset, uint64_t size)
      : FHandle(handle), FByteOffset(byteOffset), FSize(size) {}
  uint64_t Size() const override { return FSize; }
  bool ReadAt(uint64_t offset, void* out, size_t count) const override;

 private:
  int FHandle;
  uint64_t FByteOffset;
  uint64_t FSize;
};
