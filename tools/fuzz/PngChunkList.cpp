/*
 * Takes a PNG apart into chunks that can be edited and puts it together again, keeping damaged or
 * trailing bytes as they were. ReadPngChunks and WritePngChunks are the two ends; between them the
 * header, the joined image data and its zlib stream can be read or replaced. PngRows works out
 * where each row starts in the inflated data, so that callers can change rows before compressing
 * them again.
 */
#include "tools/fuzz/PngChunkList.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The file's bytes are known to hold four here.
uint32_t BigEndian(const uint8_t* bytes) {
  TByteReader reader({bytes, 4});
  uint32_t value = 0;
  TryReadBigEndian32(reader, value);
  return value;
}

const uint32_t kIhdr = PngChunkType("IHDR");
const uint32_t kIdat = PngChunkType("IDAT");
const uint32_t kIend = PngChunkType("IEND");

}  // namespace

std::optional<TPngChunkList> ReadPngChunks(std::span<const uint8_t> bytes) {
  if (bytes.size() < sizeof kPngSignature ||
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return std::nullopt;
  }
  TPngChunkList file;
  size_t position = sizeof kPngSignature;
  // Twelve bytes are the smallest chunk: length, type and CRC, four each. The position never
  // passes the end, so the subtraction cannot wrap.
  while (bytes.size() - position >= 12) {
    const uint32_t length = BigEndian(bytes.data() + position);
    // A chunk that claims more data than is left ends the list, and its bytes go to Tail from its
    // length field on. With 20 bytes left, a length of 8 fits and 9 does not.
    if (length > bytes.size() - position - 12) break;
    TPngChunkCopy chunk;
    chunk.Type = BigEndian(bytes.data() + position + 4);
    const uint8_t* data = bytes.data() + position + 8;
    chunk.Data.assign(data, data + length);
    file.Chunks.push_back(std::move(chunk));
    // The stored CRC is stepped over without being checked or kept; writing computes a new one.
    position += 12 + size_t{length};
  }
  file.Tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position), bytes.end());
  return file;
}

std::vector<uint8_t> WritePngChunks(const TPngChunkList& file) {
  std::vector<uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  for (const TPngChunkCopy& chunk : file.Chunks) {
    AppendBigEndian32(out, static_cast<uint32_t>(chunk.Data.size()));
    const size_t typeAt = out.size();
    AppendBigEndian32(out, chunk.Type);
    out.insert(out.end(), chunk.Data.begin(), chunk.Data.end());
    // The CRC covers the type and the data but not the length, hence the start at typeAt.
    AppendBigEndian32(out, PngCrc(std::span<const uint8_t>(out).subspan(typeAt)));
  }
  out.insert(out.end(), file.Tail.begin(), file.Tail.end());
  return out;
}

std::optional<TPngHeader> ReadPngHeader(const TPngChunkList& file) {
  for (const TPngChunkCopy& chunk : file.Chunks) {
    // An IHDR too short to hold its 13 bytes of fields is passed over, and a later one may still
    // serve.
    if (chunk.Type != kIhdr || chunk.Data.size() < 13) continue;
    return PngHeaderFrom(chunk.Data);
  }
  return std::nullopt;
}

std::vector<uint8_t> PngHeaderData(const TPngHeader& header) {
  std::vector<uint8_t> data(kPngIhdrBytes);
  PutPngHeader(data.data(), header);
  return data;
}

std::optional<TPngRows> PngRows(const TPngHeader& header, size_t limit) {
  const int channels = PngSamplesPerPixel(header.ColorType, header.BitDepth);
  if (channels == 0) return std::nullopt;
  const uint64_t bitsPerPixel = uint64_t{static_cast<uint64_t>(channels)} * header.BitDepth;
  TPngRows rows;
  for (const TPngPass& pass : PngPasses(header.Interlace == 1)) {
    const uint64_t columns = PngPassExtent(header.Width, pass.X0, pass.Dx);
    const uint64_t count = PngPassExtent(header.Height, pass.Y0, pass.Dy);
    // A pass without pixels has no rows at all, not even their filter bytes; small interlaced
    // pictures have such passes.
    if (columns == 0 || count == 0) continue;
    // One filter byte, then the pixels rounded up to whole bytes: 10 columns of 1 bit take 1 + 17
    // / 8 = 3.
    const uint64_t rowBytes = 1 + (columns * bitsPerPixel + 7) / 8;
    if (count * rowBytes > limit - rows.Bytes) return std::nullopt;
    for (uint64_t y = 0; y < count; ++y) {
      rows.Starts.push_back(rows.Bytes);
      rows.Bytes += static_cast<size_t>(rowBytes);
    }
  }
  return rows;
}

std::optional<size_t> PngRawBytes(const TPngHeader& header, size_t limit) {
  const std::optional<TPngRows> rows = PngRows(header, limit);
  return rows ? std::optional<size_t>(rows->Bytes) : std::nullopt;
}

std::vector<uint8_t> PngImageData(const TPngChunkList& file) {
  std::vector<uint8_t> data;
  for (const TPngChunkCopy& chunk : file.Chunks) {
    if (chunk.Type == kIdat) data.insert(data.end(), chunk.Data.begin(), chunk.Data.end());
  }
  return data;
}

void SetPngImageData(TPngChunkList& file, std::span<const uint8_t> compressed, size_t pieces) {
  auto& chunks = file.Chunks;
  auto first = std::find_if(chunks.begin(), chunks.end(),
                            [](const TPngChunkCopy& chunk) { return chunk.Type == kIdat; });
  if (first == chunks.end()) {
    first = std::find_if(chunks.begin(), chunks.end(),
                         [](const TPngChunkCopy& chunk) { return chunk.Type == kIend; });
  }
  // Kept as an index because the erase and the insert below invalidate iterators. Without an IDAT
  // the new ones go before IEND, or at the end if that is absent too.
  const auto at = first - chunks.begin();
  chunks.erase(std::remove_if(chunks.begin() + at, chunks.end(),
                              [](const TPngChunkCopy& chunk) { return chunk.Type == kIdat; }),
               chunks.end());
  // At least one piece, so empty data still gives one empty IDAT, and no more pieces than bytes,
  // so that otherwise none is empty.
  pieces = std::max<size_t>(1, std::min(pieces, std::max<size_t>(1, compressed.size())));
  std::vector<TPngChunkCopy> idats(pieces);
  for (size_t i = 0; i < pieces; ++i) {
    idats[i].Type = kIdat;
    // Neighbouring pieces share their bounds, so no byte is lost or doubled: 10 bytes in 3 pieces
    // split at 3 and 6, giving 3, 3 and 4.
    const size_t begin = compressed.size() * i / pieces;
    const size_t end = compressed.size() * (i + 1) / pieces;
    idats[i].Data.assign(compressed.begin() + static_cast<std::ptrdiff_t>(begin),
                         compressed.begin() + static_cast<std::ptrdiff_t>(end));
  }
  chunks.insert(chunks.begin() + at, idats.begin(), idats.end());
}

std::vector<uint8_t> InflateZlib(std::span<const uint8_t> compressed, size_t limit) {
  std::vector<uint8_t> raw;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return raw;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  uint8_t buffer[16384];
  while (raw.size() < limit) {
    stream.next_out = buffer;
    // The last round gets only the room that is left, so the result never exceeds the limit: 20000
    // is filled as 16384 and then 3616. What was inflated before any damage is kept.
    stream.avail_out = static_cast<uInt>(std::min(sizeof buffer, limit - raw.size()));
    const int status = inflate(&stream, Z_NO_FLUSH);
    raw.insert(raw.end(), buffer, stream.next_out);
    if (status != Z_OK) break;  // the end, damage, or no more input
  }
  inflateEnd(&stream);
  return raw;
}

std::vector<uint8_t> DeflateZlib(std::span<const uint8_t> raw, int level, int windowBits,
                                 int strategy) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) return {};
  // The bound is taken after deflateInit2 because it depends on those settings; it leaves room to
  // finish in a single deflate call.
  std::vector<uint8_t> compressed(deflateBound(&stream, static_cast<uLong>(raw.size())));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int status = deflate(&stream, Z_FINISH);
  // Anything but a finished stream comes back empty rather than cut short.
  compressed.resize(status == Z_STREAM_END ? stream.total_out : 0);
  deflateEnd(&stream);
  return compressed;
}
