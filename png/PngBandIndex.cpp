/*
 * Reads and writes a PNG chunk that records where each band of rows starts in the zlib stream, so
 * that a band can be found without going through those before it. ParsePngBandIndex accepts an
 * index only if its bands cover the whole picture and stream in order. The writer is given every
 * band through SetBand before Finish frames the chunk.
 */
#include "png/PngBandIndex.h"

#include <cstdint>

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
    // The size check above ensures that these reads find their bytes, so their results are not
    // tested.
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
    // Each band must end after it starts, and the last ends at height and at the checksum, so
    // offsets and rows rise strictly and stay in range. On false, bands may hold unchecked
    // entries.
    if (bands[i].EndRow <= bands[i].FirstRow || bands[i].EndOffset <= bands[i].ZlibOffset) {
      return false;
    }
  }
  return true;
}

// The data: N, then each band's offset and first row, then the stream's length.
TPngBandIndexWriter::TPngBandIndexWriter(int bandCount)
    : FChunk(kPngChunkHeadBytes + 4 + 8 * static_cast<size_t>(bandCount) + 4 + kPngChunkCrcBytes) {
  PutBigEndian32(FChunk.data() + kPngChunkHeadBytes, static_cast<uint32_t>(bandCount));
}

void TPngBandIndexWriter::SetBand(int band, uint64_t zlibOffset, uint32_t firstRow) {
  // An offset too large for its 32-bit field makes Finish return an empty span.
  if (zlibOffset > UINT32_MAX) FFits = false;
  uint8_t* entry = FChunk.data() + kPngChunkHeadBytes + 4 + 8 * static_cast<size_t>(band);
  PutBigEndian32(entry, static_cast<uint32_t>(zlibOffset));
  PutBigEndian32(entry + 4, firstRow);
}

std::span<const uint8_t> TPngBandIndexWriter::Finish(uint64_t streamLength) {
  if (!FFits || streamLength > UINT32_MAX) return {};
  const size_t dataBytes = FChunk.size() - kPngChunkHeadBytes - kPngChunkCrcBytes;
  PutBigEndian32(FChunk.data() + kPngChunkHeadBytes + dataBytes - 4,
                 static_cast<uint32_t>(streamLength));
  FramePngChunk(FChunk.data(), "piNX", dataBytes);
  // The span points into the writer's own buffer, so the writer must outlive its use.
  return FChunk;
}
