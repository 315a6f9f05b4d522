/*
 * Splits a PNG held in memory into its chunks and checks their CRCs, in two separate steps. The
 * walk looks only at structure and stops at IEND, so a chunk it lists may still have a wrong CRC.
 * The check takes that list, computes the CRCs in pieces that threads can share, then joins each
 * chunk's pieces in order.
 */
#include "png/PngChunkWalk.h"

#include <zlib.h>

#include <algorithm>

#include "png/PngFormat.h"
#include "system/ParallelRanges.h"
#include "system/SpeedPolicy.h"

namespace {

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct TCrcPiece {
  size_t Chunk = 0;
  std::span<const uint8_t> Bytes;
  uLong Crc = 0;
};

}  // namespace

bool WalkPngChunks(std::span<const uint8_t> bytes, size_t maxChunks,
                   std::vector<TPngChunkView>& chunks) {
  chunks.clear();
  if (!HasPngSignature(bytes)) return false;
  TByteReader reader(bytes);
  reader.TrySkip(sizeof kPngSignature);
  while (chunks.empty() || chunks.back().Type != PngChunkType("IEND")) {
    uint32_t length = 0;
    TPngChunkView chunk;
    // The length field counts the data alone, so the type's 4 bytes are added, in 64 bits.
    if (!TryReadBigEndian32(reader, length) || length > kMaxPngChunkLength ||
        !reader.TryBytes(uint64_t{4} + length, chunk.TypeAndData) ||
        !TryReadBigEndian32(reader, chunk.Crc)) {
      return false;
    }
    const std::span<const uint8_t> type = chunk.TypeAndData.first(4);
    // IEND counts towards maxChunks too: with a limit of 3, a third chunk is kept and a fourth
    // fails.
    if (!std::all_of(type.begin(), type.end(), IsLetter) || chunks.size() == maxChunks) {
      return false;
    }
    TByteReader typeReader(type);
    TryReadBigEndian32(typeReader, chunk.Type);
    chunk.Data = chunk.TypeAndData.subspan(4);
    chunks.push_back(chunk);
  }
  return true;
}

bool PngChunkCrcsMatch(const std::vector<TPngChunkView>& chunks, int maxThreads) {
  std::vector<TCrcPiece> pieces;
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::span<const uint8_t> rest = chunks[i].TypeAndData;
    // Runs at least once, so that each chunk has a piece for the joining loop below to start from.
    do {
      const size_t take = std::min(rest.size(), kCrcPieceBytes);
      pieces.push_back({i, rest.first(take), 0});
      rest = rest.subspan(take);
    } while (!rest.empty());
  }
  RunInRanges(
      static_cast<int>(pieces.size()), kMinimumCrcPiecesPerThread,
      [&pieces](int first, int end) {
        for (int i = first; i < end; ++i) {
          TCrcPiece& piece = pieces[static_cast<size_t>(i)];
          piece.Crc = PngCrc(piece.Bytes);
        }
      },
      maxThreads);
  size_t next = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    uLong crc = pieces[next].Crc;
    for (++next; next < pieces.size() && pieces[next].Chunk == i; ++next) {
      crc = crc32_combine(crc, pieces[next].Crc, static_cast<z_off_t>(pieces[next].Bytes.size()));
    }
    if (crc != chunks[i].Crc) return false;
  }
  return true;
}
