#pragma once
// Writes test pictures as the BMP files the program and the other tools read (through the
// tests' BMP writer), and as raw RGBA for pixel-exact comparisons.

#include <string>

#include "bench/TestPictures.h"

enum class TBmpForm {
  // 40-byte header, 32 bits, uncompressed, no masks: the fourth byte is kept as stored.
  Bgra32,
  // 108-byte header with bit-field masks including an alpha mask (0xFF000000), the form
  // in which other readers, Pillow among them, take the fourth byte as alpha.
  Bgra32AlphaMask,
  // 40-byte header, 24 bits: transparent pixels are pure black, the rest opaque.
  Bgr24,
};

// Bottom-up, as most BMP files are. Throws std::runtime_error when the file cannot be
// written.
void WriteBmpFile(const std::string& fileName, const TTestPicture& picture, TBmpForm form);

// Width * height * 4 bytes red, green, blue, alpha, row 0 first: the picture the import
// rule makes from the Bgra32 file.
void WriteRgba(const std::string& fileName, const TTestPicture& picture);
