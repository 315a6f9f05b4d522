// The memory a new image and a save of a large photograph take, measured in a child
// process: the new image holds one raster, not a bitmap and its copy. The PNG
// encoder's threads hold their compressors, parts and outputs, and their number is capped
// so that the save takes no more than the PNG and 32 MiB beside the picture on any
// machine. And the address space a save reserves: a save under a limit on it (ulimit -v)
// either succeeds or says that memory ran out.

#include <gtest/gtest.h>
#include <sys/resource.h>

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

// A field of /proc/self/status in bytes (VmSize: the address space now; VmPeak: the most
// it has been), or -1.
int64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return -1;
}

// A photograph's look to the encoder: smooth shading under grain (grainLevels levels of
// it), so that its sample rows compress like a photograph's and its bands fill their parts.
std::vector<uint8_t> PhotographBmp(int width, int height, uint32_t grainLevels = 16) {
  std::vector<uint32_t> values(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t grain = (seed >> 24) % grainLevels;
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

// The new image holds one raster: the picture takes the bitmap's pixels rather than a
// copy of them (a bitmap and its copy took 48 MiB here, the raster alone 27, huge pages
// and read buffers included).
TEST(SaveMemoryTest, ANewPhotographHoldsOneRaster) {
  if (!kResidentMemoryMeasurable) {
    GTEST_SKIP() << "the sanitizer's shadow memory swamps the measure";
  }
  const int side = 2400;
  const int64_t rasterBytes = int64_t{side} * side * 4;
  TTemporaryDirectory folder;
  WriteFileBytes(folder / "bug.bmp", PhotographBmp(side, side));
  std::unique_ptr<TWindowSession> session;
  const TChildCost cost =
      RunMeasuredInChild([&] { session = std::make_unique<TWindowSession>(folder.Path()); },
                         [&] { return session->Click(1); });
  EXPECT_EQ(cost.Outcome, "picture 2400x2400, note 5");
  EXPECT_LE(cost.PeakBytes, rasterBytes + 16 * kMiB)
      << "peak " << cost.PeakBytes / kMiB << " MiB, raster " << rasterBytes / kMiB << " MiB";
}

// The picture of the saves below: 1200 x 1200, 5.8 MB, in bands enough for every thread.
// Its grain makes a PNG of about 3 MB: past the 2 MiB from which the memory stream maps
// each block on its own, so that a save under a tight limit cannot hold its PNG in
// what the heap's arenas already reserve (with 16 levels the PNG took 1.6 MB and, when the
// new image had left every arena made, saved within 1 MiB of new address space).
const int kSide = 1200;
const uint32_t kSideGrainLevels = 64;
const std::string kSaved = "picture 1200x1200, note 0";

TEST(SaveMemoryTest, ASaveUnderAnAddressSpaceLimitSucceedsOrSaysMemoryRanOut) {
  if (!kResidentMemoryMeasurable) {
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space of their own";
  }
  TTemporaryDirectory folder;
  WriteFileBytes(folder / "bug.bmp", PhotographBmp(kSide, kSide, kSideGrainLevels));
  // Address space beyond what the window holds with its picture: from too little for the
  // PNG's own buffer to more than the save needs.
  bool ranOut = false;
  for (const int64_t extraMiB : {1, 4, 8, 16, 64, 256}) {
    SCOPED_TRACE(std::to_string(extraMiB) + " MiB beyond the window");
    std::unique_ptr<TWindowSession> session;
    const TChildCost cost = RunMeasuredInChild(
        [&] {
          session = std::make_unique<TWindowSession>(folder.Path());
          session->Click(1);
          const auto limit = static_cast<rlim_t>(StatusBytes("VmSize") + extraMiB * kMiB);
          const rlimit addressSpace{limit, limit};
          setrlimit(RLIMIT_AS, &addressSpace);
        },
        [&] { return session->Click(2); });
    if (cost.Outcome != kSaved) {
      EXPECT_EQ(cost.Outcome, "error: メモリが不足しています.");
      ranOut = true;
    }
  }
  EXPECT_TRUE(ranOut) << "no limit was tight enough to tell";
  ASSERT_TRUE(std::filesystem::exists(folder / "aaa.dat")) << "no limit let the save through";
  EXPECT_GT(static_cast<int64_t>(std::filesystem::file_size(folder / "aaa.dat")), 2 * kMiB)
      << "the PNG no longer outgrows the memory stream's heap blocks";
}

TEST(SaveMemoryTest, ASaveReservesLittleAddressSpace) {
  if (!kResidentMemoryMeasurable) {
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space of their own";
  }
  TTemporaryDirectory folder;
  WriteFileBytes(folder / "bug.bmp", PhotographBmp(kSide, kSide, kSideGrainLevels));
  std::unique_ptr<TWindowSession> session;
  int64_t before = 0;
  const TChildCost cost = RunMeasuredInChild(
      [&] {
        session = std::make_unique<TWindowSession>(folder.Path());
        session->Click(1);
        before = StatusBytes("VmSize");
      },
      [&] {
        const std::string shown = session->Click(2);
        return shown + "\n" + std::to_string(StatusBytes("VmPeak") - before);
      });
  const size_t lineEnd = cost.Outcome.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << cost.Outcome;
  ASSERT_EQ(cost.Outcome.substr(0, lineEnd), kSaved);
  // The encoder's threads, each once with a stack of 8 MiB and a malloc arena of its own
  // that reserves 64 MiB, reserved 926 MiB on 15 processors; with stacks of 256 KiB and
  // three arenas shared by all threads the save reserves 56 to 184 MiB (the more when it
  // makes the arenas).
  const int64_t reserved = std::stoll(cost.Outcome.substr(lineEnd + 1));
  EXPECT_LE(reserved, 320 * kMiB) << "reserved " << reserved / kMiB << " MiB";
}

}  // namespace
