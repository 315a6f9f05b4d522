#pragma once
// A first look at a PNG file held in memory, made before anything is allocated for its
// pixels: its header, whether its critical chunks are whole, and whether it carries
// enough compressed data for its size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "png/PngPixels.h"

// The rows of one pass as inflated: each its filter byte, then its pixels.
struct TPngRowRun {
  uint64_t RowBytes = 0;
  uint64_t Rows = 0;
};

struct TPngSurvey {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t Interlace = 0;
  uint64_t CompressedBytes = 0;  // IDAT bytes before IEND or the end of the data
  size_t FirstIdatOffset = 0;    // where the first IDAT chunk starts
  // The passes' rows in the order the stream holds them: one run, or seven when
  // interlaced (a pass without columns or rows has none).
  std::array<TPngRowRun, 7> RowRuns{};
  size_t RowRunCount = 0;
};

// None when the file starts with the signature (Unsupported otherwise) and a valid IHDR,
// its size is within the picture limits (OverLimit otherwise), every critical chunk
// before IEND (IHDR, PLTE, IDAT) is whole with the right CRC and its IDAT chunks hold at
// least the least number of bytes deflate can expand to its pixel data (Malformed
// otherwise: the file is cut short or damaged).
TPngError SurveyPng(std::span<const uint8_t> bytes, TPngSurvey& survey) noexcept;
