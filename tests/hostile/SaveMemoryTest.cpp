// The memory a save of a large photograph takes, measured in a child process: the PNG
// encoder's threads hold their compressors, parts and outputs, and their number is capped
// so that the save takes no more than the PNG and 32 MiB beside the picture on any
// machine.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "system/Sanitizers.h"
#include "tests/hostile/ChildCost.h"
#include "tests/hostile/WindowSession.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// A photograph's look to the encoder: smooth shading under grain, so that its sample
// rows compress like a photograph's and its bands fill their parts.
std::vector<uint8_t> PhotographBmp(int width, int height) {
  std::vector<uint32_t> values(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t grain = (seed >> 24) & 15;
      const uint32_t red = (static_cast<uint32_t>(x) * 200 / width + grain) & 0xFF;
      const uint32_t green = (static_cast<uint32_t>(y) * 180 / height + grain + 20) & 0xFF;
      const uint32_t blue = (static_cast<uint32_t>(x + y) * 100 / (width + height) + grain + 60);
      values[static_cast<size_t>(y) * width + x] = red << 16 | green << 8 | (blue & 0xFF);
    }
  }
  TBmpFixture bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.Pixels = PackRows(width, height, 24, false, values);
  return WriteBmp(bmp);
}

TEST(SaveMemoryTest, ALargePhotographSavesWithinThePngAndThirtyTwoMiB) {
  if (!kResidentMemoryMeasurable) {
    GTEST_SKIP() << "the sanitizer's shadow memory swamps the measure";
  }
  // 18 Mpx, as the largest camera photographs: bands enough for every processor, each
  // thread holding a whole band.
  const int width = 5600;
  const int height = 3200;
  TTemporaryDirectory folder;
  {
    const std::vector<uint8_t> bmp = PhotographBmp(width, height);
    WriteFileBytes(folder / "bug.bmp", bmp);
  }
  std::unique_ptr<TWindowSession> session;
  // The new image is made first and its own peak forgotten (the kernel's peak is reset),
  // so that what is measured beyond the held picture is the save's alone.
  const TChildCost cost = RunMeasuredInChild(
      [&] {
        session = std::make_unique<TWindowSession>(folder.Path());
        session->Click(1);
        std::ofstream("/proc/self/clear_refs") << "5";
      },
      [&] { return session->Click(2); });
  ASSERT_EQ(cost.Outcome.rfind("picture 5600x3200", 0), 0u) << cost.Outcome;
  const auto savedBytes = static_cast<int64_t>(std::filesystem::file_size(folder / "aaa.dat"));
  EXPECT_LE(cost.PeakBytes, savedBytes + 32 * kMiB)
      << "peak " << cost.PeakBytes / kMiB << " MiB, file " << savedBytes / kMiB << " MiB";
}

}  // namespace
