#pragma once
// The work behind each window command, without the window: the benchmarks and the
// memory driver time and measure exactly these calls.

#include <cstdint>
#include <string>

#include "framework/Bitmap.h"
#include "imaging/GdiPlus.h"

// The note every benchmark saves, the one a new picture gets.
inline constexpr char16_t kBenchNote[] = u"\u30C6\u30F3\u30C8\u30A6\u866B";

// New image: the BMP file read by the framework, a new picture of its size, the import
// rule. Throws what the BMP reader throws.
GpBitmapPtr NewImageWork(const std::string& bmpFileName);

// Save: SaveDataFile with the note; returns its result (the file length).
int32_t SaveWork(const std::string& dataFileName, GpBitmap* picture);

// Load: LoadDataFile into an empty slot; returns the decoded picture.
GpBitmapPtr LoadWork(const std::string& dataFileName);

// Display: a white 200 x 200 surface and the picture scaled into it.
void DisplayWork(GpBitmap* picture, TBitmap& surface);

// Starts the picture operations for the life of the object.
class TGdiplusSession {
 public:
  TGdiplusSession();
  ~TGdiplusSession();
  TGdiplusSession(const TGdiplusSession&) = delete;
  TGdiplusSession& operator=(const TGdiplusSession&) = delete;

 private:
  uintptr_t FToken = 0;
};
