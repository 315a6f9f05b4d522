#pragma once
// The source a drawing hands to pixman: the picture premultiplied by its alpha (pixman's
// a8r8g8b8, which has the picture's byte order B,G,R,A in memory) and, for a large
// shrink, first reduced by whole factors with a box average.

#include <cstddef>
#include <cstdint>
#include <vector>

class GpImage;

struct TReducedSource {
  std::vector<uint32_t> Pixels;
  int Width = 0;
  int Height = 0;
  int FactorX = 1;  // source pixels per reduced pixel along each axis
  int FactorY = 1;
};

// Reduces by factorX x factorY source pixels per pixel (the last row and column of bins
// may be narrower and average what they hold). Averages are taken of the premultiplied
// values, so a transparent pixel adds no colour. Throws std::bad_alloc.
TReducedSource MakeReducedSource(const GpImage& image, int factorX, int factorY);
