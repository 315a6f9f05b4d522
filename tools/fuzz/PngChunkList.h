#pragma once
// A PNG file as its list of chunks, for the fuzzers' tools: read leniently, written with
// every chunk's CRC computed afresh; the zlib stream of the image data inflated and
// deflated. Independent of libpng, so that the files it writes test libpng's reading.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "png/PngFormat.h"

struct TPngChunkCopy {
  uint32_t Type = 0;  // the four type letters, first one in the high byte
  std::vector<uint8_t> Data;
};

struct TPngChunkList {
  std::vector<TPngChunkCopy> Chunks;
  std::vector<uint8_t> Tail;  // bytes after the last whole chunk, kept as they were
};

// Empty when the bytes do not start with the signature. Chunks are taken while a whole
// one (length, type, data and CRC) is left; their CRCs are not checked.
std::optional<TPngChunkList> ReadPngChunks(std::span<const uint8_t> bytes);
// The signature, each chunk with its CRC, then the tail.
std::vector<uint8_t> WritePngChunks(const TPngChunkList& file);

// The image header's fields (TPngHeader, png/PngFormat.h) of the first IHDR chunk of 13
// bytes or more.
std::optional<TPngHeader> ReadPngHeader(const TPngChunkList& file);
std::vector<uint8_t> PngHeaderData(const TPngHeader& header);

// Where each filtered row starts (its filter byte) in the rows a valid file of this
// header inflates to, pass by pass when interlaced, and how many bytes they take; empty
// when the colour type and bit depth are not a valid pair, or beyond limit bytes.
struct TPngRows {
  std::vector<size_t> Starts;
  size_t Bytes = 0;
};
std::optional<TPngRows> PngRows(const TPngHeader& header, size_t limit);
std::optional<size_t> PngRawBytes(const TPngHeader& header, size_t limit);

// The IDAT chunks' data, concatenated in file order.
std::vector<uint8_t> PngImageData(const TPngChunkList& file);
// Replaces the IDAT chunks by `compressed` split into `pieces` chunks (at least one),
// standing where the first IDAT stood (or before IEND, or at the end).
void SetPngImageData(TPngChunkList& file, std::span<const uint8_t> compressed, size_t pieces);

// Inflates a zlib stream up to limit bytes; a damaged or cut stream gives what came out
// before the damage.
std::vector<uint8_t> InflateZlib(std::span<const uint8_t> compressed, size_t limit);
// A complete zlib stream (Adler-32 included) at the given level (0-9), window bits (9-15)
// and zlib strategy.
std::vector<uint8_t> DeflateZlib(std::span<const uint8_t> raw, int level, int windowBits,
                                 int strategy);
