/*
 * Splits a PNG held in memory into chunk views, then checks their CRCs as a separate step. The
 * walk copies no chunk data: the views point into the caller's bytes, which must outlive them. The
 * CRC step cuts those views into pieces, computes the pieces in ranges and joins the results chunk
 * by chunk in file order.
 */
#include "png/decode/PngChunkWalk.h"

#include <zlib.h>

#include <algorithm>

#include "png/PngFormat.h"
#include "system/ParallelRanges.h"
#include "system/SpeedPolicy.h"

namespace {

struct TCrcPiece {
  size_t Chunk = 0;
  std::span<const uint8_t> Bytes;
  uLong Crc = 0;
};

}  // namespace

bool TryReadPngChunkHead(TByteReader& reader, TPngChunkHead& head) {
  if (!TryReadBigEndian32(reader, head.Length) || !reader.TryBytes(4, head.TypeBytes)) {
    return false;
  }
  TByteReader type(head.TypeBytes);
  return TryReadBigEndian32(type, head.Type);
}

bool WalkPngChunks(std::span<const uint8_t> bytes, size_t maxChunks,
                   std::vector<TPngChunkView>& chunks) {
  chunks.clear();
  if (!HasPngSignature(bytes)) return false;
  TByteReader reader(bytes);
  reader.TrySkip(sizeof kPngSignature);
  while (chunks.empty() || chunks.back().Type != PngChunkType("IEND")) {
    TPngChunkHead head;
    TPngChunkView chunk;
    if (!TryReadPngChunkHead(reader, head) || head.Length > kMaxPngChunkLength ||
        !reader.TryBytes(head.Length, chunk.Data) || !TryReadBigEndian32(reader, chunk.Crc)) {
      return false;
    }
    // The limit counts IEND too: with maxChunks 3, a fourth chunk fails even if it is IEND.
    if (!IsValidPngChunkType(head.Type) || chunks.size() == maxChunks) return false;
    chunk.Type = head.Type;
    // The data follows the type letters directly in memory, so one span covers both; a chunk
    // without data gives 4 bytes.
    chunk.TypeAndData = {head.TypeBytes.data(), 4 + chunk.Data.size()};
    chunks.push_back(chunk);
  }
  return true;
}

bool PngChunkCrcsMatch(const std::vector<TPngChunkView>& chunks, int maxThreads) {
  std::vector<TCrcPiece> pieces;
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::span<const uint8_t> rest = chunks[i].TypeAndData;
    // Runs at least once, so every chunk has a piece and the joining loop can read pieces[next]
    // unchecked. A span of 2.5 times kCrcPieceBytes gives three pieces.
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
      // Order and the second part's length both matter: A joins B, then AB joins C.
      crc = crc32_combine(crc, pieces[next].Crc, static_cast<z_off_t>(pieces[next].Bytes.size()));
    }
    if (crc != chunks[i].Crc) return false;
  }
  return true;
}
