#pragma once
// PNG row filters over rows of 4-byte pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TPngFilter {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  // Per row, of None, Up, Sub and Paeth: the one whose bytes have the smallest sum of
  // magnitudes (read as signed), or the smallest entropy.
  Adaptive,
  Entropy,
};

class TPngRowFilter {
 public:
  // Throws std::bad_alloc.
  TPngRowFilter(TPngFilter filter, size_t width);

  // Filters one row of B,G,R,A pixels into out (FilteredBytes long): the filter type
  // byte, then 4 * width bytes in R,G,B,A order. previous is the row above, or null for
  // a row that must not refer to one (the top row, or the first row of a band that is
  // to be unfiltered on its own): such a row gets None or Sub, whatever the filter.
  void Filter(const uint8_t* row, const uint8_t* previous, uint8_t* out);
  size_t FilteredBytes() const { return 1 + 4 * FWidth; }

 private:
  uint8_t ChooseByMagnitude(const uint8_t* row, const uint8_t* previous, uint8_t* out) const;
  uint8_t ChooseByEntropy(const uint8_t* row, const uint8_t* previous);

  TPngFilter FFilter;
  size_t FWidth;
  std::vector<uint8_t> FCandidate;  // the entropy's candidate rows, before the swap
};
