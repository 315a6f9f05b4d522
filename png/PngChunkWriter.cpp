/*
 * Puts finished chunks into the sink in file order: WriteHeader first, then Write for the parts by
 * rising index, then Finish. Write carries a running Adler-32 and a count of zlib bytes from part
 * to part, and fills in the band index and the stream's trailer from them.
 */
#include "png/PngChunkWriter.h"

#include <cstdint>
#include <cstring>

#include "png/PngFormat.h"

namespace {

bool WriteAll(TPngByteSink& sink, const uint8_t* bytes, size_t count) {
  return sink.Write(bytes, count);
}

}  // namespace

TPngError WriteHeader(const TPngPixels& image, TPngByteSink& stream) {
  uint8_t head[sizeof kPngSignature + kPngChunkHeadBytes + kPngIhdrBytes + kPngChunkCrcBytes] = {};
  std::memcpy(head, kPngSignature, sizeof kPngSignature);
  uint8_t* ihdr = head + sizeof kPngSignature;
  uint8_t* data = ihdr + kPngChunkHeadBytes;
  PutBigEndian32(data, static_cast<uint32_t>(image.Width()));
  PutBigEndian32(data + 4, static_cast<uint32_t>(image.Height()));
  data[8] = 8;   // bits per sample
  data[9] = 6;   // colour type: RGB with alpha
  data[10] = 0;  // deflate
  data[11] = 0;  // adaptive filtering with the five basic filters
  data[12] = 0;  // not interlaced
  FramePngChunk(ihdr, "IHDR", kPngIhdrBytes);
  return WriteAll(stream, head, sizeof head) ? TPngError::None : TPngError::WriteFailed;
}

// The index chunk gets its final size here: for 3 bands its data takes 4 + 24 + 4 = 32 bytes, for
// the count, the entries and the stream length.
TBandWriter::TBandWriter(TPngByteSink& stream, const TPictureCut& cut)
    : FStream(stream),
      FCut(cut),
      FIndex(kPngChunkHeadBytes + 4 + 8 * static_cast<size_t>(cut.BandCount) + 4 +
             kPngChunkCrcBytes) {
  PutBigEndian32(FIndex.data() + kPngChunkHeadBytes, static_cast<uint32_t>(cut.BandCount));
}

TPngError TBandWriter::Write(int index, TPartChunk& chunk) {
  // An empty part's rows were counted with the first part of its run. Its other fields may be left
  // from an earlier part, so they must not reach the sums below.
  if (chunk.Length == 0) return TPngError::None;
  FAdler = adler32_combine(FAdler, chunk.Adler, static_cast<z_off_t>(chunk.RawBytes));
  const TPicturePart& part = FCut.Parts[static_cast<size_t>(index)];
  if (part.StartsBand()) {
    uint8_t* entry = FIndex.data() + kPngChunkHeadBytes + 4 + 8 * static_cast<size_t>(part.Band);
    // The count before this part is added is the band's offset. One past 32 bits is cut short
    // here, but Finish then leaves the index out.
    PutBigEndian32(entry, static_cast<uint32_t>(FZlibBytes));
    PutBigEndian32(entry + 4, static_cast<uint32_t>(part.FirstRow));
  }
  FZlibBytes += chunk.DeflateBytes;
  if (chunk.EndsStream) {
    // In place of the CRC, which is extended over the Adler-32 (the worker left room).
    uint8_t* data = chunk.Bytes.Data() + kPngChunkHeadBytes;
    // With 100 data bytes, the Adler-32 goes to data + 100, the new CRC to data + 104, and the
    // length field becomes 104.
    const size_t dataBytes = chunk.Length - kPngChunkHeadBytes - kPngChunkCrcBytes;
    uint8_t adler[kZlibAdlerBytes];
    PutBigEndian32(adler, static_cast<uint32_t>(FAdler));
    std::memcpy(data + dataBytes, adler, kZlibAdlerBytes);
    PutBigEndian32(data + dataBytes + kZlibAdlerBytes,
                   static_cast<uint32_t>(crc32_combine(chunk.Crc, crc32(0, adler, kZlibAdlerBytes),
                                                       kZlibAdlerBytes)));
    PutBigEndian32(chunk.Bytes.Data(), static_cast<uint32_t>(dataBytes + kZlibAdlerBytes));
    chunk.Length += kZlibAdlerBytes;
    FZlibBytes += kZlibAdlerBytes;
  }
  return WriteAll(FStream, chunk.Bytes.Data(), chunk.Length) ? TPngError::None
                                                             : TPngError::WriteFailed;
}

TPngError TBandWriter::Finish() {
  // Offsets past 4 GiB do not fit the index; such a file goes without one.
  if (FZlibBytes <= UINT32_MAX) {
    const size_t dataBytes = FIndex.size() - kPngChunkHeadBytes - kPngChunkCrcBytes;
    // The count includes the Adler-32 by now. It is stored before the framing, whose CRC covers
    // it.
    PutBigEndian32(FIndex.data() + kPngChunkHeadBytes + dataBytes - 4,
                   static_cast<uint32_t>(FZlibBytes));
    FramePngChunk(FIndex.data(), "piNX", dataBytes);
    if (!WriteAll(FStream, FIndex.data(), FIndex.size())) return TPngError::WriteFailed;
  }
  uint8_t end[kPngChunkHeadBytes + kPngChunkCrcBytes] = {};
  FramePngChunk(end, "IEND", 0);
  return WriteAll(FStream, end, sizeof end) ? TPngError::None : TPngError::WriteFailed;
}
