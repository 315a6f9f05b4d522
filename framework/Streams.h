#pragma once
// Byte streams of the class library: the abstract stream, the growable memory stream, and
// the adapter that presents a stream to the picture operations (the file streams have
// headers of their own: FileStream.h for reading, ReplacingFileStream.h for saving).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "system/LargeBuffer.h"
#include "system/Limits.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Return the number of bytes moved; never throw for a short count.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  int64_t Size();
  virtual void SetSize(int64_t newSize) = 0;

  // Throws EWriteError when fewer than count bytes move.
  void WriteBuffer(const void* buffer, int64_t count);

  // The bytes from the position to the end when the stream holds them in memory, so that
  // a reader may take them where they are instead of copying them out; empty for a
  // stream that does not. They stay valid until the stream is next changed.
  virtual std::span<const uint8_t> HeldBytes() { return {}; }
};

// A growable block of memory. SetSize beyond the current size zero-fills the new bytes;
// a negative size, one beyond kMaxMemoryStreamSize or one that cannot be allocated throws
// EStreamError and leaves the stream as it was. Write grows the block the same way and
// moves nothing when it cannot. A position may lie beyond the end; writing there
// zero-fills the gap. A seek to a negative position fails (-1) and moves nothing.
//
// The block past the size is kept zero (bytes cut off by a smaller size are cleared), so
// growing writes nothing: a large block's fresh pages stay untouched until the bytes
// that fill them arrive.
class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  std::span<const uint8_t> HeldBytes() override;
  // Empties the stream and gives its memory back.
  void Clear();
  // Makes room for capacity bytes without changing the size or the position, so that a
  // stream written up to about that size never copies its bytes into a larger block on
  // the way (which would hold them twice). A large block's pages take memory only once
  // written. Only advice: when the memory cannot be had, the stream stays as it was.
  // Whether the stream now has the room.
  bool Reserve(int64_t capacity);

  uint8_t* Memory() { return FBlock.get(); }
  const uint8_t* Memory() const { return FBlock.get(); }

 private:
  bool Grow(int64_t newSize);
  bool Reallocate(int64_t capacity, int64_t fallback);

  TLargeBuffer<uint8_t> FBlock;
  int64_t FSize = 0;
  int64_t FCapacity = 0;
  int64_t FPosition = 0;
};

// The stream interface the picture operations read and write through (the stand-in for
// a COM stream). Read and Write return the number of bytes moved.
class IStream {
 public:
  virtual ~IStream() = default;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // As TStream::HeldBytes: the bytes from the position to the end when they are in
  // memory, else empty.
  virtual std::span<const uint8_t> HeldBytes() { return {}; }
};

// Presents a TStream it does not own as an IStream.
class TStreamAdapter : public IStream {
 public:
  explicit TStreamAdapter(TStream& stream) : FStream(stream) {}
  int64_t Read(void* buffer, int64_t count) override { return FStream.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FStream.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FStream.Seek(offset, origin); }
  std::span<const uint8_t> HeldBytes() override { return FStream.HeldBytes(); }

 private:
  TStream& FStream;
};
