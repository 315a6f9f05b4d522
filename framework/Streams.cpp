#include "framework/Streams.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "framework/Errors.h"

int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kReadErrorMessage);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteErrorMessage);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const auto size = static_cast<int64_t>(FBytes.size());
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t moved = std::min(count, size - FPosition);
  std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(moved));
  FPosition += moved;
  return moved;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || count > kMaxMemoryStreamSize - FPosition) return 0;
  const int64_t end = FPosition + count;
  if (end > static_cast<int64_t>(FBytes.size()) && !Grow(end)) return 0;
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = FPosition;
      break;
    case TSeekOrigin::soEnd:
      base = static_cast<int64_t>(FBytes.size());
      break;
  }
  int64_t position = 0;
  if (__builtin_add_overflow(base, offset, &position) || position < 0) return -1;
  FPosition = position;
  return FPosition;
}

bool TMemoryStream::Grow(int64_t newSize) {
  // Capacity grows geometrically (so an encoder writing a little at a time copies each
  // byte a bounded number of times) but never past the stream's limit.
  try {
    const auto wanted = static_cast<size_t>(newSize);
    if (wanted > FBytes.capacity()) {
      const size_t doubled = std::max(wanted, FBytes.capacity() * 2);
      const size_t capacity = std::min(doubled, static_cast<size_t>(kMaxMemoryStreamSize));
      try {
        FBytes.reserve(capacity);
      } catch (const std::bad_alloc&) {
        FBytes.reserve(wanted);
      }
    }
    FBytes.resize(wanted);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) {
    throw EStreamError("メモリストリームの大きさを負の値 (" + std::to_string(newSize) +
                       ") にはできません");
  }
  if (newSize > kMaxMemoryStreamSize) {
    throw EStreamError("メモリストリームの大きさ " + std::to_string(newSize) + " バイトは上限の " +
                       std::to_string(kMaxMemoryStreamSize) + " バイトを超えています");
  }
  if (newSize > static_cast<int64_t>(FBytes.size())) {
    if (!Grow(newSize)) {
      throw EStreamError("メモリストリームに " + std::to_string(newSize) +
                         " バイトを確保できません");
    }
  } else {
    FBytes.resize(static_cast<size_t>(newSize));
  }
  FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::Clear() {
  std::vector<uint8_t>().swap(FBytes);
  FPosition = 0;
}
