/*
 * Turns B,G,R,A bytes into pictures and back by locking the bits and copying row by row, so the
 * stride never reaches the callers. The read-back reports a picture that cannot be locked as width
 * 0, and the pixel helper turns that into a test failure. The memory check forks a child that does
 * the decode and hands its verdict back as the exit code.
 */
#include "tests/imaging/PictureHelpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "imaging/Image.h"
#include "png/decode/PngDecoder.h"

GpBitmapPtr MakePicture(int width, int height, std::span<const uint8_t> bgra) {
  GpBitmapPtr picture;
  EXPECT_EQ(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &picture),
            GpStatus::Ok);
  // The copy below reads width * height * 4 bytes, 24 for 3 by 2, so bgra must hold that many:
  // EXPECT reports a mismatch but does not return.
  EXPECT_EQ(bgra.size(), static_cast<size_t>(width) * height * 4);
  BitmapData data;
  const GpRect rect{0, 0, width, height};
  if (GdipBitmapLockBits(picture.get(), &rect, ImageLockModeWrite, PixelFormat32bppARGB, &data) !=
      GpStatus::Ok) {
    ADD_FAILURE() << "a new picture of " << width << "x" << height << " cannot be locked";
    return picture;
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                bgra.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
  }
  EXPECT_EQ(GdipBitmapUnlockBits(picture.get(), &data), GpStatus::Ok);
  return picture;
}

GpBitmapPtr MakePicture(const TPictureBytes& bytes) {
  return MakePicture(static_cast<int>(bytes.Width), static_cast<int>(bytes.Height), bytes.Pixels);
}

TPictureBytes ReadPicture(GpBitmap* picture) {
  TPictureBytes bytes;
  BitmapData data;
  if (picture == nullptr || GdipBitmapLockBits(picture, nullptr, ImageLockModeRead,
                                               PixelFormat32bppARGB, &data) != GpStatus::Ok) {
    return bytes;
  }
  bytes.Width = data.Width;
  bytes.Height = data.Height;
  bytes.Pixels.reserve(size_t{data.Width} * data.Height * 4);
  for (uint32_t y = 0; y < data.Height; ++y) {
    const auto* row =
        static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
    bytes.Pixels.insert(bytes.Pixels.end(), row, row + size_t{data.Width} * 4);
  }
  EXPECT_EQ(GdipBitmapUnlockBits(picture, &data), GpStatus::Ok);
  return bytes;
}

std::vector<uint8_t> PicturePixels(GpBitmap* picture) {
  TPictureBytes bytes = ReadPicture(picture);
  if (bytes.Width == 0) ADD_FAILURE() << "picture cannot be locked";
  return std::move(bytes.Pixels);
}

bool HoldsImage(GpBitmap* picture) {
  uint32_t width = 0;
  return picture != nullptr && GdipGetImageWidth(picture, &width) == GpStatus::Ok;
}

TPictureBytes SamplePicture() {
  return {3, 2, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x01,
                 0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x7F}};
}

// The seed is fixed, so a size gives the same bytes on every run. Alpha steps by 37, which is odd,
// so it takes 256 pixels to pass through all 256 values: 255 comes at pixel 83, 1 at pixel 173.
std::vector<uint8_t> PatternPixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  uint32_t state = 0x12345678u;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const size_t pixel = i / 4;
    pixels[i] = static_cast<uint8_t>(state >> 24);
    pixels[i + 1] = static_cast<uint8_t>(pixel * 7);
    pixels[i + 2] = static_cast<uint8_t>(255 - pixel * 3);
    // Every alpha value in turn, so 0 (with colour), 1, 128 and 255 all occur.
    pixels[i + 3] = static_cast<uint8_t>(pixel * 37);
  }
  return pixels;
}

TPngPixels PngPixelsOf(const GpImage& picture) {
  return {picture.Row(0), picture.Width(), picture.Height()};
}

namespace {

// The field includes its colon: from "VmRSS:   1234 kB" stol skips the blanks, stops at the unit
// and gives 1234. A field that is not there gives -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// In the child: 0 when the decode fails as libpng does and its peak stays under
// allowedBytes.
int PeakOfADamagedFile(const std::vector<uint8_t>& file, size_t allowedBytes) {
  // Writing 5 resets the peak, VmHWM, to the present resident size, so earlier peaks do not count.
  // The temporary stream closes at the end of the statement, which flushes the write before the
  // measuring starts.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");
  TPngRaster image;
  if (DecodePng(file, image) != TPngError::Malformed) return 2;
  const long peakKiB = StatusKiB("VmHWM:") - before;
  return peakKiB * 1024 < static_cast<long>(allowedBytes) ? 0 : 3;
}

}  // namespace

void ExpectDecodeFailsWithin(const std::vector<uint8_t>& file, size_t allowedBytes) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and the unflushed output the child inherited, so nothing of the
  // parent's test run is done twice.
  if (child == 0) _exit(PeakOfADamagedFile(file, allowedBytes));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal, as after a crash, has no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not libpng's failure, 3: over budget";
}
