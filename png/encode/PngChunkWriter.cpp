/*
 * Turns finished compressed parts into the byte order of a PNG file and hands them to a sink.
 * WriteHeader goes first, then TBandWriter::Write for the parts in picture order, then Finish
 * once. Between calls the writer carries a running Adler-32 and a count of zlib bytes, which gives
 * the band index its offsets.
 */
#include "png/encode/PngChunkWriter.h"

#include <cstdint>
#include <cstring>

#include "png/PngFormat.h"

namespace {

bool WriteAll(TPngByteSink& sink, const uint8_t* bytes, size_t count) {
  return sink.Write(bytes, count);
}

}  // namespace

TPngHeader RgbaPngHeader(const TPngPixels& image) {
  TPngHeader header;
  header.Width = static_cast<uint32_t>(image.Width());
  header.Height = static_cast<uint32_t>(image.Height());
  return header;
}

TPngError WriteHeader(const TPngHeader& header, TPngByteSink& stream) {
  uint8_t head[sizeof kPngSignature + kPngChunkHeadBytes + kPngIhdrBytes + kPngChunkCrcBytes] = {};
  std::memcpy(head, kPngSignature, sizeof kPngSignature);
  uint8_t* ihdr = head + sizeof kPngSignature;
  uint8_t* data = ihdr + kPngChunkHeadBytes;
  PutPngHeader(data, header);
  FramePngChunk(ihdr, "IHDR", kPngIhdrBytes);
  return WriteAll(stream, head, sizeof head) ? TPngError::None : TPngError::WriteFailed;
}

// Keeps references to the sink and the cut, so both must outlive the writer.
TBandWriter::TBandWriter(TPngByteSink& stream, const TPictureCut& cut)
    : FStream(stream), FCut(cut), FIndex(cut.BandCount) {}

TPngError TBandWriter::Write(int index, TPartChunk& chunk) {
  if (chunk.Length == 0) return TPngError::None;
  // Combining depends on order: parts passed out of sequence would give a wrong checksum.
  FAdler = adler32_combine(FAdler, chunk.Adler, static_cast<z_off_t>(chunk.RawBytes));
  const TPicturePart& part = FCut.Parts[static_cast<size_t>(index)];
  // Recorded before this part's bytes are counted, so the offset is where the band's deflate data
  // begins.
  if (part.StartsBand()) {
    FIndex.SetBand(part.Band, FZlibBytes, static_cast<uint32_t>(part.FirstRow));
  }
  FZlibBytes += chunk.DeflateBytes;
  if (chunk.EndsStream) {
    // In place of the CRC, which is extended over the Adler-32 (the worker left room).
    uint8_t* data = chunk.Bytes.Data() + kPngChunkHeadBytes;
    // With a Length of 112, 100 bytes are data: the Adler-32 goes at data offset 100, the new CRC
    // at 104, and Length becomes 116.
    const size_t dataBytes = chunk.Length - kPngChunkHeadBytes - kPngChunkCrcBytes;
    uint8_t adler[kZlibAdlerBytes];
    PutBigEndian32(adler, static_cast<uint32_t>(FAdler));
    std::memcpy(data + dataBytes, adler, kZlibAdlerBytes);
    PutBigEndian32(data + dataBytes + kZlibAdlerBytes,
                   static_cast<uint32_t>(crc32_combine(chunk.Crc, crc32(0, adler, kZlibAdlerBytes),
                                                       kZlibAdlerBytes)));
    // A PNG chunk's CRC leaves out its length field, so this can change after the CRC is computed.
    PutBigEndian32(chunk.Bytes.Data(), static_cast<uint32_t>(dataBytes + kZlibAdlerBytes));
    chunk.Length += kZlibAdlerBytes;
    FZlibBytes += kZlibAdlerBytes;
  }
  return WriteAll(FStream, chunk.Bytes.Data(), chunk.Length) ? TPngError::None
                                                             : TPngError::WriteFailed;
}

TPngError TBandWriter::Finish() {
  // FZlibBytes is the whole stream's size only once every part is written.
  const std::span<const uint8_t> index = FIndex.Finish(FZlibBytes);
  if (!index.empty() && !WriteAll(FStream, index.data(), index.size())) {
    return TPngError::WriteFailed;
  }
  uint8_t end[kPngChunkHeadBytes + kPngChunkCrcBytes] = {};
  FramePngChunk(end, "IEND", 0);
  return WriteAll(FStream, end, sizeof end) ? TPngError::None : TPngError::WriteFailed;
}
