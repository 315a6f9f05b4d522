#pragma once
// A first look at a PNG file held in memory, made before anything is allocated for its
// pixels: its header, whether its critical chunks are whole, and whether it carries
// enough compressed data for its size.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/GdiPlus.h"

struct TPngSurvey {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t Interlace = 0;
  uint64_t CompressedBytes = 0;  // IDAT bytes before IEND or the end of the data
  size_t FirstIdatOffset = 0;    // where the first IDAT chunk starts
  uint64_t RawBytes = 0;         // the filtered rows of every pass, as inflated
};

// Ok when the file starts with the signature and a valid IHDR, its size is within the
// picture limits (ValueOverflow otherwise), every critical chunk before IEND (IHDR,
// PLTE, IDAT) is whole with the right CRC and its IDAT chunks hold at least the least
// number of bytes deflate can expand to its pixel data (GenericError otherwise: the file
// is cut short or damaged).
GpStatus SurveyPng(std::span<const uint8_t> bytes, TPngSurvey& survey) noexcept;
