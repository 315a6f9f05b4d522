/*
 * Undoes one row's PNG filter and reorders R,G,B,A to B,G,R,A in the same pass.
 * UnfilterRgbaRowToBgra picks a predictor by filter type, and Unfilter adds it to each filtered
 * byte. Rows go from top to bottom, because types 2 to 4 read the row above, finished and already
 * in B,G,R,A order.
 */
#include "imaging/PngRowUnfilter.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kSwapped[4] = {2, 1, 0, 3};  // R,G,B,A in, B,G,R,A out

// Ties go to left, then up. With left 10, up 20, upLeft 12 the distances are 8, 2 and 6, so up is
// taken.
inline uint8_t Paeth(int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft);
  const int toUp = std::abs(left - upLeft);
  const int toUpLeft = std::abs(left + up - 2 * upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// Each case runs over whole pixels with the channel loop innermost, so that the compiler
// keeps the four channels side by side; only the left neighbour makes a row serial.
template <typename TPredict>
void Unfilter(const uint8_t* filtered, uint8_t* out, size_t width, TPredict predict) {
  uint8_t left[4] = {0, 0, 0, 0};
  for (size_t x = 0; x < width; ++x) {
    const uint8_t* in = filtered + 4 * x;
    uint8_t* pixel = out + 4 * x;
    for (size_t c = 0; c < 4; ++c) {
      // The sum wraps modulo 256, as the filter's subtraction did: 250 + 10 gives 4.
      pixel[c] = static_cast<uint8_t>(in[kSwapped[c]] + predict(x, c, left[c]));
      left[c] = pixel[c];
    }
  }
}

}  // namespace

void UnfilterRgbaRowToBgra(uint8_t filter, const uint8_t* filtered, const uint8_t* above,
                           uint8_t* out, size_t width) {
  switch (filter) {
    case 1:
      Unfilter(filtered, out, width, [](size_t, size_t, uint8_t left) { return left; });
      return;
    case 2:
      Unfilter(filtered, out, width,
               [above](size_t x, size_t c, uint8_t) { return above[4 * x + c]; });
      return;
    case 3:
      Unfilter(filtered, out, width, [above](size_t x, size_t c, uint8_t left) {
        // The sum is an int, so 200 + 100 halves to 150 without losing its carry.
        return static_cast<uint8_t>((left + above[4 * x + c]) >> 1);
      });
      return;
    case 4:
      Unfilter(filtered, out, width, [above](size_t x, size_t c, uint8_t left) {
        const uint8_t upLeft = x > 0 ? above[4 * x - 4 + c] : 0;
        return Paeth(left, above[4 * x + c], upLeft);
      });
      return;
    // Type 0 and any value above 4 only reorder the channels.
    default:
      Unfilter(filtered, out, width, [](size_t, size_t, uint8_t) { return uint8_t{0}; });
      return;
  }
}
