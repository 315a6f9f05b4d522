#include "imaging/BmpEncoder.h"

#include <cstddef>
#include <cstdint>

#include "imaging/Image.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

void PutLittleEndian(uint8_t* out, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

GpStatus EncodeBmp(const GpImage& image, IStream& stream) {
  if (!image.HasImage()) return GpStatus::WrongState;
  // The size limits keep the file below 2^30 + 54 bytes, inside its 32-bit size field.
  const uint32_t pixelBytes =
      static_cast<uint32_t>(image.Stride() * static_cast<size_t>(image.Height()));
  uint8_t header[kFileHeaderBytes + kInfoHeaderBytes] = {'B', 'M'};
  PutLittleEndian(header + 2, static_cast<uint32_t>(sizeof header) + pixelBytes, 4);
  PutLittleEndian(header + 10, static_cast<uint32_t>(sizeof header), 4);  // pixel data offset
  uint8_t* info = header + kFileHeaderBytes;
  PutLittleEndian(info, kInfoHeaderBytes, 4);
  PutLittleEndian(info + 4, static_cast<uint32_t>(image.Width()), 4);
  PutLittleEndian(info + 8, static_cast<uint32_t>(image.Height()), 4);  // positive: bottom-up
  PutLittleEndian(info + 12, 1, 2);                                     // planes
  PutLittleEndian(info + 14, 32, 2);                                    // bits per pixel
  PutLittleEndian(info + 20, pixelBytes, 4);  // compression 0 (none) precedes this
  PutLittleEndian(info + 24, 3780, 4);        // 96 dots per inch, in dots per metre
  PutLittleEndian(info + 28, 3780, 4);

  if (stream.Write(header, sizeof header) != static_cast<int64_t>(sizeof header)) {
    return GpStatus::Win32Error;
  }
  const auto rowBytes = static_cast<int64_t>(image.Stride());
  for (int y = image.Height() - 1; y >= 0; --y) {
    if (stream.Write(image.Row(y), rowBytes) != rowBytes) return GpStatus::Win32Error;
  }
  return GpStatus::Ok;
}
