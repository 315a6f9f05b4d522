#pragma once
// PNG files put together chunk by chunk around a zlib stream made here, for files that
// libpng's writer cannot make or would take too long to make: pictures at the size
// limit from a few kilobytes, gigabytes of compressed data after the last row, garbage
// where the pixels belong.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct THandMadePngHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 8;
  uint8_t ColorType = 6;
  bool Interlaced = false;
};

// Bytes of filtered pixel data a PNG with this header holds: every row of every pass,
// each with its filter byte.
uint64_t PngRawBytes(const THandMadePngHeader& header);

// A zlib stream of data (in stored blocks), then zeros zero bytes coded at deflate's best
// ratio, two bits for each run of 258, so that a gigabyte takes a megabyte.
std::vector<uint8_t> ZlibStreamWithZeros(std::span<const uint8_t> data, uint64_t zeros);

// The same stream without its end: after the zeros a block of a type deflate does not
// have, and nothing more.
std::vector<uint8_t> ZlibStreamDamagedAfter(std::span<const uint8_t> data, uint64_t zeros);

// Signature, IHDR, the stream cut into IDAT chunks of at most idatBytes, IEND.
std::vector<uint8_t> PngAroundStream(const THandMadePngHeader& header,
                                     std::span<const uint8_t> stream, size_t idatBytes = 65536);

// The same with the stream cut into IDAT chunks at chunkEnds (rising, within the stream)
// and after the last of them.
std::vector<uint8_t> PngAroundStreamCutAt(const THandMadePngHeader& header,
                                          std::span<const uint8_t> stream,
                                          std::span<const size_t> chunkEnds);

// The pixel data of a file: its IDAT chunks joined and inflated; empty when the stream
// does not inflate.
std::vector<uint8_t> InflatedIdat(std::span<const uint8_t> file);

// Files made to cost a decoder, for the hostile-file tests and the benchmarks.
// 16384 x 16384 at one bit a pixel, all black: the largest picture there is, from 32 KB.
std::vector<uint8_t> LargestPng(bool interlaced, size_t idatBytes = 65536);
// The same in IDAT chunks of 8 KB, the first one's CRC wrong: libpng itself would decode
// the rows of that chunk before it saw the CRC.
std::vector<uint8_t> LargestPngWithAWrongCrc();
// The same header over 33,000 bytes of garbage behind a zlib header.
std::vector<uint8_t> LargestPngOfGarbage();
// The same whose stream gives half the rows, then a block deflate does not have, then
// garbage enough for the rows' size.
std::vector<uint8_t> LargestPngDamagedHalfway(bool interlaced);
// Every row of the same, then garbage after the end of the stream.
std::vector<uint8_t> LargestPngThenGarbage();
// 16384 x 16384 RGBA of bitDepth bits a sample, all zero, whose stream inflates in full
// and ends with an Adler-32 one bit off.
std::vector<uint8_t> LargestRgbaPngWithAWrongAdler(uint8_t bitDepth);
// An 8 x 8 RGBA picture whose compressed stream goes on with zeros after the last row.
std::vector<uint8_t> SmallPngThenZeros(uint64_t zeros);
