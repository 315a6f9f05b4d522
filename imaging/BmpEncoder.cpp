#include "imaging/BmpEncoder.h"

#include <cstddef>
#include <cstdint>

#include "imaging/Image.h"
#include "system/ByteReader.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

}  // namespace

GpStatus EncodeBmp(const GpImage& image, IStream& stream) {
  // The size limits keep the file below 2^30 + 54 bytes, inside its 32-bit size field.
  const uint32_t pixelBytes =
      static_cast<uint32_t>(image.Stride() * static_cast<size_t>(image.Height()));
  uint8_t header[kFileHeaderBytes + kInfoHeaderBytes] = {'B', 'M'};
  PutLittleEndian32(header + 2, static_cast<uint32_t>(sizeof header) + pixelBytes);
  PutLittleEndian32(header + 10, static_cast<uint32_t>(sizeof header));  // pixel data offset
  uint8_t* info = header + kFileHeaderBytes;
  PutLittleEndian32(info, kInfoHeaderBytes);
  PutLittleEndian32(info + 4, static_cast<uint32_t>(image.Width()));
  PutLittleEndian32(info + 8, static_cast<uint32_t>(image.Height()));  // positive: bottom-up
  PutLittleEndian16(info + 12, 1);                                     // planes
  PutLittleEndian16(info + 14, 32);                                    // bits per pixel
  PutLittleEndian32(info + 20, pixelBytes);  // compression 0 (none) precedes this
  PutLittleEndian32(info + 24, 3780);        // 96 dots per inch, in dots per metre
  PutLittleEndian32(info + 28, 3780);

  if (stream.Write(header, sizeof header) != static_cast<int64_t>(sizeof header)) {
    return GpStatus::Win32Error;
  }
  const auto rowBytes = static_cast<int64_t>(image.Stride());
  for (int y = image.Height() - 1; y >= 0; --y) {
    if (stream.Write(image.Row(y), rowBytes) != rowBytes) return GpStatus::Win32Error;
  }
  return GpStatus::Ok;
}
