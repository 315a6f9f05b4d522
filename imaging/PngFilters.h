#pragma once
// PNG row filters over rows of 4-byte pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/PngEncoderSettings.h"

class TPngRowFilter {
 public:
  // Throws std::bad_alloc.
  TPngRowFilter(PngFilter filter, size_t width);

  // Filters one row of B,G,R,A pixels; previous is the row above, or null for the top
  // row. The result holds the filter type byte, then 4 * width bytes in R,G,B,A order,
  // and stays valid until the next call.
  const uint8_t* Filter(const uint8_t* row, const uint8_t* previous);
  size_t FilteredBytes() const { return FOut.size(); }

 private:
  PngFilter FFilter;
  std::vector<uint8_t> FOut;
  std::vector<uint8_t> FCandidate;
  std::vector<uint8_t> FZeroRow;
};
