/*
 * Routes decoded PNG rows into the picture pass by pass. SetPasses comes first, pointing the sink
 * at its passes and noting where reading ends. RowTarget then picks the buffer the reader fills,
 * and FinishRow, given the same pass and r, converts from that buffer, so both must choose it by
 * the same test.
 */
#include "png/decode/PngRowSink.h"

#include <cstring>

#include "system/RedBlueSwap.h"

namespace {

void ScatterSwapped(const uint8_t* from, uint8_t* to, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + 4 * size_t{i}, 4);
    pixel = SwapRedAndBlue(pixel);
    // Widened to size_t before multiplying, so large offsets do not wrap at 32 bits; with step 8,
    // pixel 2 lands at byte 64.
    std::memcpy(to + 4 * size_t{i} * step, &pixel, 4);
  }
}

void ScatterLookedUp(const uint8_t* from, uint8_t* to, uint32_t count, uint32_t step,
                     const uint32_t* lookup) {
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(to + 4 * size_t{i} * step, &lookup[from[i]], 4);
  }
}

}  // namespace

void SetPasses(TRowSink& sink, bool interlaced) {
  sink.Passes = PngPasses(interlaced).data();
  sink.PassCount = interlaced ? 7 : 1;
  const auto width = static_cast<uint32_t>(sink.Image->Width());
  const auto height = static_cast<uint32_t>(sink.Image->Height());
  for (int p = 0; p < sink.PassCount; ++p) {
    const TPngPass& pass = sink.Passes[p];
    const uint32_t rows = PngPassExtent(height, pass.Y0, pass.Dy);
    if (PngPassExtent(width, pass.X0, pass.Dx) > 0 && rows > 0) {
      // Small pictures leave passes empty, so the last one with pixels wins: a 1 x 1 interlaced
      // picture ends at pass 0, row 0.
      sink.LastPass = p;
      sink.LastRow = rows - 1;
    }
  }
}

uint8_t* RowTarget(const TRowSink& sink, const TPngPass& pass, uint32_t r) {
  // One-byte samples, and pixels that must be spread apart, wait in PassRow; other rows are read
  // straight into place.
  if (sink.LookedUp || pass.Dx != 1) return sink.PassRow;
  return sink.Image->Row(static_cast<int>(pass.Y0 + r * pass.Dy));
}

void FinishRow(const TRowSink& sink, const TPngPass& pass, uint32_t r) {
  const auto y = static_cast<int>(pass.Y0 + r * pass.Dy);
  const auto width = static_cast<uint32_t>(sink.Image->Width());
  uint8_t* row = sink.Image->Row(y);
  const uint32_t count = PngPassExtent(width, pass.X0, pass.Dx);
  if (sink.LookedUp) {
    ScatterLookedUp(sink.PassRow, row + 4 * size_t{pass.X0}, count, pass.Dx, sink.Lookup);
  } else if (pass.Dx == 1) {
    // Swapped while the row is fresh in the cache, rather than by libpng's transform one
    // pixel at a time or by a pass over the whole picture afterwards.
    SwapRedAndBlueInRow(row, width);
  } else {
    ScatterSwapped(sink.PassRow, row + 4 * size_t{pass.X0}, count, pass.Dx);
  }
  if (sink.Prefault != nullptr) {
    sink.Prefault->Reached((static_cast<size_t>(y) + 1) * sink.Image->Stride());
  }
}
