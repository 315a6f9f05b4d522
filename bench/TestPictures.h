#pragma once
// Deterministic test pictures for the benchmarks: the same size and kind always give the
// same bytes, on any machine, so every tool in a comparison reads identical inputs.

#include <cstdint>
#include <string>
#include <vector>

enum class TPictureKind { Photo, Drawing };

// Straight-alpha pixels, bytes blue, green, red, alpha, row 0 on top. Pixels with alpha
// 0 are stored as all zero bytes: that is the only form in which a 32-bit BMP keeps a
// pixel transparent through the import rule.
struct TTestPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
};

// Smooth fractal value noise in colour with fine grain, under a soft alpha mask that
// leaves 30 % of the pixels fully transparent.
TTestPicture MakePhotoPicture(int size);
// Flat-colour shapes and lines of blocky glyphs on pure black (transparent after import).
TTestPicture MakeDrawingPicture(int size);
TTestPicture MakeTestPicture(TPictureKind kind, int size);

std::string PictureKindName(TPictureKind kind);
// "photo-1024", the stem of every file made for that picture.
std::string PictureStem(TPictureKind kind, int size);
