#pragma once
// Small valid PNG files of every colour type and bit depth, interlaced or not, with and
// without transparency, whose rows use all five filters: the PNG fuzzer's seeds, made
// here so that no outside file is needed.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fuzz/PngChunkList.h"

struct TPngSeed {
  std::string Name;  // a file name: colour type, bit depth and what else it has
  TPngHeader Header;
  std::vector<uint8_t> Bytes;
};

std::vector<TPngSeed> MakePngSeeds();

// The sample a seed holds at column x, row y, channel c (a palette index for a palette
// file), for samples of 0 to maxValue.
uint32_t PngSeedSample(uint32_t x, uint32_t y, int channel, uint32_t maxValue);
