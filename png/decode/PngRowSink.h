#pragma once
// Where the rows a PNG reader hands out go in the picture: the passes of an interlaced
// file, and the finishing of each row (red and blue swapped, or one-byte samples looked
// up in a table of B,G,R,A pixels).

#include <cstddef>
#include <cstdint>

#include "png/PngFormat.h"
#include "png/PngPixels.h"
#include "system/PrefaultAhead.h"

// The pixel B,G,R,A as the picture holds it in memory.
constexpr uint32_t BgraPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return uint32_t{blue} | uint32_t{green} << 8 | uint32_t{red} << 16 | uint32_t{alpha} << 24;
}

// The passes of an interlaced file are taken one by one and spread over the picture
// here: libpng's own interlace handling widens every row of every pass to the whole
// width and merges it into the picture, seven times over the picture's memory.
struct TRowSink {
  TPngRaster* Image = nullptr;
  uint8_t* PassRow = nullptr;  // 4 * width bytes, for rows not read into the picture
  const TPngPass* Passes = kPngWholePicture;
  int PassCount = 1;
  int LastPass = 0;  // the last pass with pixels, and its last row
  uint32_t LastRow = 0;
  TPrefaultAhead* Prefault = nullptr;
  // Rows of one byte a pixel, each looked up here; otherwise rows of R,G,B,A.
  bool LookedUp = false;
  uint32_t Lookup[256] = {};
};

// Sets the passes of a plain or an interlaced picture of the image's size and finds the
// last row read.
void SetPasses(TRowSink& sink, bool interlaced);

// Where the reader puts row r of the pass.
uint8_t* RowTarget(const TRowSink& sink, const TPngPass& pass, uint32_t r);

// Turns row r of the pass, as the reader left it, into picture pixels.
void FinishRow(const TRowSink& sink, const TPngPass& pass, uint32_t r);
