#pragma once
// Writes PNG files laid out the way picnote writes its own, with the band index chunk,
// independently of the picture operations: rows filtered here, bands deflated here, the
// chunks framed here. Also splits a file into chunks and joins them again, for surgery.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TBandedPngLayout {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Rgba;  // 4 * Width * Height bytes, straight alpha, row 0 first
  std::vector<uint32_t> BandFirstRows = {0};
  // Row y is filtered with RowFilters[y % size] (5 writes that invalid type over None). A
  // band's first row takes Sub in place of Up, Average or Paeth unless AnyFilterOnBandStart.
  std::vector<uint8_t> RowFilters = {0, 1, 2, 3, 4};
  bool AnyFilterOnBandStart = false;
  // Z_FULL_FLUSH ends each band with one deflate state throughout; Z_SYNC_FLUSH starts a
  // fresh state for each band unless KeepHistory, which lets a band refer to the one before.
  int Flush = Z_FULL_FLUSH;
  bool KeepHistory = false;
  int Level = 6;
  size_t IdatBytes = 0;  // 0: one IDAT chunk; otherwise chunks of at most this many bytes
};

struct TBandedPng {
  std::vector<uint8_t> Bytes;
  std::vector<uint32_t> ZlibOffsets;  // each band's, as the index holds them
  uint32_t StreamLength = 0;
};

TBandedPng WriteBandedPng(const TBandedPngLayout& layout);

// A picture with smooth runs that deflate matches, noise that it cannot, and every alpha.
std::vector<uint8_t> BandTestRgba(uint32_t width, uint32_t height);

struct TTestChunk {
  std::string Type;
  std::vector<uint8_t> Data;
  std::optional<uint32_t> Crc;  // written instead of the right CRC when set
};

// The chunks after the signature, with their CRCs (as read), up to the end of the file.
std::vector<TTestChunk> SplitPngChunks(std::span<const uint8_t> file);
// Signature and chunks, each CRC computed unless the chunk carries its own.
std::vector<uint8_t> JoinPngChunks(const std::vector<TTestChunk>& chunks);
// The data of a band index chunk: N, then (offset, first row) pairs, then stream length.
std::vector<uint8_t> BandIndexData(const std::vector<uint32_t>& offsets,
                                   const std::vector<uint32_t>& firstRows, uint32_t streamLength);
