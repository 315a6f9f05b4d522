// The banded path's plan: the cut of the picture into bands and parts is the same whatever
// threads the machine has, so that the file is too, and the threads are as many as the
// memory allowance holds, never more than the work.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "png/PngPixels.h"
#include "png/encode/PngEncodePlan.h"
#include "png/encode/PngEncoderSettings.h"

namespace {

// Noise, which the choice takes for a photograph: a trial on each band in parts.
std::vector<uint8_t> NoisePixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  uint32_t state = 7;
  for (uint8_t& byte : pixels) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return pixels;
}

TEST(PngEncodePlan, TheCutIsTheSameWhateverTheThreads) {
  const int width = 600;
  const int height = 700;
  const std::vector<uint8_t> pixels = NoisePixels(width, height);
  const TPngPixels image(pixels.data(), width, height);
  const TPngChoiceSettings& choice = kPngEncoderSettings.Choice;
  const TPngEncodePlan reference = PlanPngEncode(image, choice, kPngEncoderSettings.Threads);
  ASSERT_GT(reference.Cut.PartCount(), reference.Cut.BandCount);  // bands in parts
  ASSERT_TRUE(reference.Cut.Tried);
  for (const unsigned count : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(count);
    TPngThreadSettings threads = kPngEncoderSettings.Threads;
    threads.Count = count;
    const TPngEncodePlan plan = PlanPngEncode(image, choice, threads);
    EXPECT_EQ(plan.Cut.BandRows, reference.Cut.BandRows);
    EXPECT_EQ(plan.Cut.PartRows, reference.Cut.PartRows);
    EXPECT_EQ(plan.Cut.FreshRunParts, reference.Cut.FreshRunParts);
    EXPECT_EQ(plan.Cut.PartCount(), reference.Cut.PartCount());
    EXPECT_EQ(plan.Compression.Level, reference.Compression.Level);
    EXPECT_EQ(plan.Compression.Filter, reference.Compression.Filter);
    EXPECT_EQ(plan.Threads, std::min<unsigned>(count, static_cast<unsigned>(plan.Cut.TaskCount())));
  }
}

TEST(PngEncodePlan, TheThreadsAreAsManyAsTheAllowanceHolds) {
  const int width = 600;
  const int height = 700;
  const std::vector<uint8_t> pixels = NoisePixels(width, height);
  const TPngPixels image(pixels.data(), width, height);
  const TPngChoiceSettings& choice = kPngEncoderSettings.Choice;
  const TPngEncodePlan plan = PlanPngEncode(image, choice, kPngEncoderSettings.Threads);
  // What a thread holds: its state and twice its largest part.
  const size_t eachThread = kPngEncoderSettings.Threads.StateBytes +
                            2 * plan.Cut.RowBytes * static_cast<size_t>(plan.Cut.MostPartRows);
  const struct {
    size_t Bytes;
    unsigned Max;
    unsigned MostThreads;
  } cases[] = {
      {eachThread / 2, 0, 1},  // not even one: one all the same
      {eachThread * 3, 0, 3},
      {eachThread * 3, 2, 2},  // the cap below the allowance
      {eachThread * 1000, 0, static_cast<unsigned>(plan.Cut.TaskCount())},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.Bytes << " bytes, at most " << test.Max);
    TPngThreadSettings threads = kPngEncoderSettings.Threads;
    threads.Bytes = test.Bytes;
    threads.Max = test.Max;
    const unsigned count = PlanPngEncode(image, choice, threads).Threads;
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, test.MostThreads);
  }
}

}  // namespace
