/*
 * Builds a complete PNG in memory from an RGBA picture and a layout that fixes its bands, filters,
 * flushes and chunk sizes. Rows are filtered one at a time, added to a running Adler-32 and
 * deflated onto one zlib stream, whose length is noted where a band starts. Once the stream is
 * closed it is cut into IDAT chunks, and the noted offsets go into the band index chunk. Splitting
 * and joining share one chunk type, so a test can alter a file between the two.
 */
#include "tests/support/BandedPngWriter.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "png/PngFormat.h"
#include "tests/support/TestPngFiles.h"
#include "tests/support/TestRowFilters.h"

namespace {

// The filter type byte, then the row filtered; above is null for the top row.
std::vector<uint8_t> FilterRow(uint8_t type, const uint8_t* row, const uint8_t* above,
                               size_t bytes) {
  std::vector<uint8_t> out;
  AppendFilteredRow(
      out, type, {row, bytes},
      above != nullptr ? std::span<const uint8_t>(above, bytes) : std::span<const uint8_t>(), 4);
  return out;
}

// Negative window bits make this raw deflate, with no zlib header or checksum, so WriteBandedPng
// writes both itself. That also lets the state be reset between bands without a second header
// landing in the stream.
struct TDeflater {
  z_stream Stream{};
  explicit TDeflater(int level) {
    if (deflateInit2(&Stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      std::abort();
    }
  }
  ~TDeflater() { deflateEnd(&Stream); }
  void Deflate(std::vector<uint8_t> in, int flush, std::vector<uint8_t>& out) {
    Stream.next_in = in.data();
    Stream.avail_in = static_cast<uInt>(in.size());
    // A full buffer may mean that output is still pending, so the loop goes on until deflate
    // leaves room in it and has taken all the input.
    do {
      uint8_t buffer[16384];
      Stream.next_out = buffer;
      Stream.avail_out = sizeof buffer;
      deflate(&Stream, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - Stream.avail_out));
    } while (Stream.avail_out == 0 || Stream.avail_in > 0);
  }
};

}  // namespace

// BandFirstRows must ascend, and the last band needs at least one row: only its last row passes
// Z_FINISH, which closes the deflate stream.
TBandedPng WriteBandedPng(const TBandedPngLayout& layout) {
  const size_t rowBytes = size_t{layout.Width} * 4;
  std::vector<uint8_t> stream = {0x78, 0x9C};
  uLong adler = adler32(0, nullptr, 0);
  TBandedPng png;
  TDeflater deflater(layout.Level);
  for (size_t band = 0; band < layout.BandFirstRows.size(); ++band) {
    const uint32_t first = layout.BandFirstRows[band];
    const uint32_t end =
        band + 1 < layout.BandFirstRows.size() ? layout.BandFirstRows[band + 1] : layout.Height;
    const bool last = band + 1 == layout.BandFirstRows.size();
    // Offsets count from the start of the zlib stream, header included, so the first band is at 2.
    png.ZlibOffsets.push_back(static_cast<uint32_t>(stream.size()));
    for (uint32_t y = first; y < end; ++y) {
      uint8_t type = layout.RowFilters[y % layout.RowFilters.size()];
      // Up, Average and Paeth (2 to 4) read the row above, which for a band's first row lies in
      // the band before.
      if (y == first && type > 1 && type < 5 && !layout.AnyFilterOnBandStart) type = 1;
      const uint8_t* row = layout.Rgba.data() + y * rowBytes;
      std::vector<uint8_t> filtered =
          FilterRow(type == 5 ? 0 : type, row, y > 0 ? row - rowBytes : nullptr, rowBytes);
      // Overwrites the type only for 5, whose row was filtered as None. It must come before the
      // checksum, so that the Adler-32 matches the bytes deflated.
      filtered[0] = type;
      adler = adler32(adler, filtered.data(), static_cast<uInt>(filtered.size()));
      const bool lastRow = y + 1 == end;
      const int flush = !lastRow ? Z_NO_FLUSH : last ? Z_FINISH : layout.Flush;
      deflater.Deflate(std::move(filtered), flush, stream);
    }
    // A sync flush ends on a byte boundary but keeps the window; the reset drops it, so that the
    // next band cannot refer back. A full flush has already forgotten the history.
    if (!last && layout.Flush == Z_SYNC_FLUSH && !layout.KeepHistory) {
      deflateReset(&deflater.Stream);
    }
  }
  AppendBigEndian32(stream, static_cast<uint32_t>(adler));
  png.StreamLength = static_cast<uint32_t>(stream.size());

  std::vector<TTestChunk> chunks;
  std::vector<uint8_t> header;
  AppendBigEndian32(header, layout.Width);
  AppendBigEndian32(header, layout.Height);
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunks.push_back({"IHDR", header, {}});
  // With 25 stream bytes and IdatBytes 10 the chunks hold 10, 10 and 5 bytes.
  const size_t piece = layout.IdatBytes == 0 ? stream.size() : layout.IdatBytes;
  for (size_t offset = 0; offset < stream.size(); offset += piece) {
    const size_t end = std::min(stream.size(), offset + piece);
    chunks.push_back({"IDAT", {stream.begin() + offset, stream.begin() + end}, {}});
  }
  chunks.push_back(
      {"piNX", BandIndexData(png.ZlibOffsets, layout.BandFirstRows, png.StreamLength), {}});
  chunks.push_back({"IEND", {}, {}});
  png.Bytes = JoinPngChunks(chunks);
  return png;
}

std::vector<uint8_t> BandTestRgba(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba;
  uint32_t state = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The fixed seed gives the same picture on every call. The state steps for smooth pixels
      // too, and the noise is taken from bit 16 up because the low bits of such a generator repeat
      // quickly.
      state = state * 1103515245u + 12345u;
      // Noise fills blocks of 8 by 4 pixels, one block in three along a row, shifted by one block
      // every four rows.
      const bool noisy = (x / 8 + y / 4) % 3 == 0;
      const uint8_t noise = static_cast<uint8_t>(state >> 16);
      rgba.push_back(noisy ? noise : static_cast<uint8_t>(x * 3 + y));
      rgba.push_back(static_cast<uint8_t>(y * 5 - x));
      rgba.push_back(noisy ? static_cast<uint8_t>(noise * 7) : static_cast<uint8_t>(x ^ y));
      rgba.push_back(static_cast<uint8_t>((x + 2 * y) % 256));
    }
  }
  return rgba;
}

std::vector<TTestChunk> SplitPngChunks(std::span<const uint8_t> file) {
  std::vector<TTestChunk> chunks;
  // Starts after the 8 signature bytes, which are not checked. The 12 bytes are the length, type
  // and CRC around the data; a chunk that would run past the end stops the walk, and those before
  // it are kept.
  for (size_t offset = 8; offset + 12 <= file.size();) {
    const uint32_t length = BigEndian32(file, offset);
    if (offset + 12 + uint64_t{length} > file.size()) break;
    TTestChunk chunk;
    chunk.Type.assign(reinterpret_cast<const char*>(file.data() + offset + 4), 4);
    chunk.Data.assign(file.begin() + static_cast<ptrdiff_t>(offset + 8),
                      file.begin() + static_cast<ptrdiff_t>(offset + 8 + length));
    chunk.Crc = BigEndian32(file, offset + 8 + length);
    chunks.push_back(std::move(chunk));
    offset += 12 + length;
  }
  // Read CRCs are the right ones here; dropping them lets surgery change the data freely.
  for (TTestChunk& chunk : chunks) chunk.Crc.reset();
  return chunks;
}

std::vector<uint8_t> JoinPngChunks(const std::vector<TTestChunk>& chunks) {
  std::vector<uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  for (const TTestChunk& chunk : chunks) {
    AppendBigEndian32(out, static_cast<uint32_t>(chunk.Data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), chunk.Type.begin(), chunk.Type.end());
    out.insert(out.end(), chunk.Data.begin(), chunk.Data.end());
    // The CRC covers type and data but not the length; the 4 requires a type of exactly four
    // characters.
    const auto crc = static_cast<uint32_t>(
        crc32(0, out.data() + typeAt, static_cast<uInt>(4 + chunk.Data.size())));
    AppendBigEndian32(out, chunk.Crc.value_or(crc));
  }
  return out;
}

// The offsets set the number of pairs: missing first rows become 0 and surplus ones are ignored.
// Offsets {2, 900}, rows {0, 16} and length 1500 give the words 2, 2, 0, 900, 16, 1500.
std::vector<uint8_t> BandIndexData(const std::vector<uint32_t>& offsets,
                                   const std::vector<uint32_t>& firstRows, uint32_t streamLength) {
  std::vector<uint8_t> data;
  AppendBigEndian32(data, static_cast<uint32_t>(offsets.size()));
  for (size_t i = 0; i < offsets.size(); ++i) {
    AppendBigEndian32(data, offsets[i]);
    AppendBigEndian32(data, i < firstRows.size() ? firstRows[i] : 0);
  }
  AppendBigEndian32(data, streamLength);
  return data;
}
