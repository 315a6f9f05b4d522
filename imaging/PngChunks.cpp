/*
 * Walks a PNG's chunks and checks their CRCs in a single call. The walk gathers three lists with
 * one entry per chunk: the view for the caller, the bytes its CRC covers and the CRC the file
 * claims. Once IEND is reached, the covered bytes are cut into pieces, summed in parallel and
 * compared with the claims. The views refer to the caller's bytes and hold no copy.
 */
#include "imaging/PngChunks.h"

#include <zlib.h>

#include <algorithm>

#include "framework/ParallelRanges.h"
#include "imaging/PngSurvey.h"

namespace {

constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// CRCs are computed in pieces of this size and combined, so that one large chunk is
// still checked side by side.
constexpr size_t kCrcPieceBytes = size_t{1} << 20;

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct TCrcPiece {
  size_t Chunk = 0;
  std::span<const uint8_t> Bytes;
  uLong Crc = 0;
};

}  // namespace

// Leaves value untouched when fewer than four bytes remain. The bytes 00 00 01 02 give 1 * 256 + 2
// = 258.
bool TryReadBigEndian32(TByteReader& reader, uint32_t& value) {
  std::span<const uint8_t> bytes;
  if (!reader.TryBytes(4, bytes)) return false;
  value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
          uint32_t{bytes[3]};
  return true;
}

// A CRC mismatch is found only after the walk, so chunks may be fully filled although the result
// is false.
bool WalkPngChunks(std::span<const uint8_t> bytes, size_t maxChunks, int maxThreads,
                   std::vector<TPngChunk>& chunks) {
  chunks.clear();
  if (!HasPngSignature(bytes)) return false;
  TByteReader reader(bytes);
  reader.TrySkip(sizeof kPngSignature);

  // Type and data of each chunk, the bytes its CRC covers, and the CRC it claims.
  std::vector<std::span<const uint8_t>> covered;
  std::vector<uint32_t> claimed;
  bool sawEnd = false;
  while (!sawEnd) {
    uint32_t length = 0;
    uint32_t crc = 0;
    std::span<const uint8_t> typeAndData;
    if (!TryReadBigEndian32(reader, length) || length > kMaxChunkLength ||
        !reader.TryBytes(uint64_t{4} + length, typeAndData) || !TryReadBigEndian32(reader, crc)) {
      return false;
    }
    // TryBytes has delivered at least the four type bytes, even for a chunk of length 0, so this
    // range and the reads below stay in bounds.
    if (!std::all_of(typeAndData.begin(), typeAndData.begin() + 4, IsLetter)) return false;
    if (chunks.size() == maxChunks) return false;
    TPngChunk chunk;
    chunk.Type = (uint32_t{typeAndData[0]} << 24) | (uint32_t{typeAndData[1]} << 16) |
                 (uint32_t{typeAndData[2]} << 8) | uint32_t{typeAndData[3]};
    chunk.Data = typeAndData.subspan(4);
    chunks.push_back(chunk);
    covered.push_back(typeAndData);
    claimed.push_back(crc);
    sawEnd = chunk.Type == PngChunkType("IEND");
  }

  std::vector<TCrcPiece> pieces;
  for (size_t i = 0; i < covered.size(); ++i) {
    std::span<const uint8_t> rest = covered[i];
    // A chunk covering 2.5 MiB becomes pieces of 1, 1 and 0.5 MiB; an empty one still gives a
    // piece, its four type bytes.
    do {
      const size_t take = std::min(rest.size(), kCrcPieceBytes);
      pieces.push_back({i, rest.first(take), 0});
      rest = rest.subspan(take);
    } while (!rest.empty());
  }
  RunInRanges(
      static_cast<int>(pieces.size()), 4,
      [&pieces](int first, int end) {
        for (int i = first; i < end; ++i) {
          TCrcPiece& piece = pieces[static_cast<size_t>(i)];
          piece.Crc = crc32(0, piece.Bytes.data(), static_cast<uInt>(piece.Bytes.size()));
        }
      },
      maxThreads);
  size_t next = 0;
  for (size_t i = 0; i < covered.size(); ++i) {
    uLong crc = pieces[next].Crc;
    for (++next; next < pieces.size() && pieces[next].Chunk == i; ++next) {
      // Joining needs the length of the later piece, not of what came before, and must go in file
      // order because a CRC depends on the order of its bytes.
      crc = crc32_combine(crc, pieces[next].Crc, static_cast<z_off_t>(pieces[next].Bytes.size()));
    }
    if (crc != claimed[i]) return false;
  }
  return true;
}
