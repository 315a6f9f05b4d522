#include "png/PngBandIndex.h"

#include "system/ByteReader.h"

bool ParsePngBandIndex(std::span<const uint8_t> data, uint32_t height, uint64_t streamLength,
                       std::vector<TPngBand>& bands) {
  bands.clear();
  TByteReader reader(data);
  uint32_t count = 0;
  if (!TryReadBigEndian32(reader, count) || count == 0 || count > height) return false;
  // The count is checked against the chunk's length before anything is allocated for it.
  if (data.size() != 4 + 8 * uint64_t{count} + 4) return false;
  if (streamLength < kZlibHeaderBytes + kZlibAdlerBytes) return false;
  bands.resize(count);
  for (TPngBand& band : bands) {
    uint32_t offset = 0;
    TryReadBigEndian32(reader, offset);
    TryReadBigEndian32(reader, band.FirstRow);
    band.ZlibOffset = offset;
  }
  uint32_t statedLength = 0;
  TryReadBigEndian32(reader, statedLength);
  if (statedLength != streamLength) return false;
  if (bands[0].ZlibOffset != kZlibHeaderBytes || bands[0].FirstRow != 0) return false;
  const uint64_t adlerStart = streamLength - kZlibAdlerBytes;
  for (size_t i = 0; i < bands.size(); ++i) {
    const bool last = i + 1 == bands.size();
    bands[i].EndRow = last ? height : bands[i + 1].FirstRow;
    bands[i].EndOffset = last ? adlerStart : bands[i + 1].ZlibOffset;
    if (bands[i].EndRow <= bands[i].FirstRow || bands[i].EndOffset <= bands[i].ZlibOffset) {
      return false;
    }
  }
  return true;
}
