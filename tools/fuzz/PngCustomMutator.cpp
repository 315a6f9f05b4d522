// libFuzzer's hooks for the PNG fuzzer's own mutations (tools/fuzz/PngMutator.h).
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/PngMutator.h"

// Defined by libFuzzer itself, so it is only declared here.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  // MutatePng falls back on the byte mutator passed in when the input does not read as a PNG.
  return MutatePng(data, size, maxSize, seed, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* first, size_t firstSize,
                                            const uint8_t* second, size_t secondSize, uint8_t* out,
                                            size_t maxSize, unsigned int seed) {
  // The result is 0 when either input lacks the PNG signature or the joined file exceeds maxSize.
  return CrossOverPng(first, firstSize, second, secondSize, out, maxSize, seed);
}
