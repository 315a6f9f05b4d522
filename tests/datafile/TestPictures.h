#pragma once
// Test helpers: the picture library started for each test, and pictures made from and
// read back as rows of blue, green, red, alpha bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/GdiPlus.h"

class PictureLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&FToken, &input, nullptr), GpStatus::Ok);
  }
  void TearDown() override { GdiplusShutdown(FToken); }

 private:
  uintptr_t FToken = 0;
};

struct PictureBytes {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pixels;  // rows top to bottom, 4 bytes a pixel, no padding
  friend bool operator==(const PictureBytes&, const PictureBytes&) = default;
};

inline GpBitmapPtr MakePicture(const PictureBytes& bytes) {
  GpBitmapPtr picture;
  if (GdipCreateBitmapFromScan0(static_cast<int>(bytes.Width), static_cast<int>(bytes.Height), 0,
                                PixelFormat32bppARGB, nullptr, &picture) != GpStatus::Ok) {
    return nullptr;
  }
  BitmapData data;
  if (GdipBitmapLockBits(picture.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data) !=
      GpStatus::Ok) {
    return nullptr;
  }
  for (uint32_t y = 0; y < bytes.Height; ++y) {
    std::memcpy(static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                bytes.Pixels.data() + size_t{y} * bytes.Width * 4, size_t{bytes.Width} * 4);
  }
  GdipBitmapUnlockBits(picture.get(), &data);
  return picture;
}

// Width and height 0 and no pixels when the picture holds no image.
inline PictureBytes ReadPicture(GpBitmap* picture) {
  PictureBytes bytes;
  BitmapData data;
  if (picture == nullptr || GdipBitmapLockBits(picture, nullptr, ImageLockModeRead,
                                               PixelFormat32bppARGB, &data) != GpStatus::Ok) {
    return bytes;
  }
  bytes.Width = data.Width;
  bytes.Height = data.Height;
  for (uint32_t y = 0; y < data.Height; ++y) {
    const auto* row =
        static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
    bytes.Pixels.insert(bytes.Pixels.end(), row, row + size_t{data.Width} * 4);
  }
  GdipBitmapUnlockBits(picture, &data);
  return bytes;
}

inline bool HoldsImage(GpBitmap* picture) {
  uint32_t width = 0;
  return picture != nullptr && GdipGetImageWidth(picture, &width) == GpStatus::Ok;
}

// Three by two pixels of distinct colours, from fully transparent to opaque.
inline PictureBytes SamplePicture() {
  return {3, 2, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x01,
                 0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x7F}};
}
