// The part compressor's trial on a band in parts: which way wins, and what the band's
// parts then go on from.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/encode/PngPartCompressor.h"

namespace {

TEST(PngBandTrial, KeepsZlibOnlyWhenSmallerByMoreThanTheMargin) {
  // A length of 0 is a trial that failed and left no output.
  const struct {
    size_t ByZlib;
    size_t ByLibdeflate;
    double Margin;
    TPartWay Expected;
  } cases[] = {
      {100, 101, 0, TPartWay::Zlib},
      {101, 100, 0, TPartWay::Libdeflate},
      {100, 100, 0, TPartWay::Libdeflate},
      {100, 0, 0, TPartWay::Zlib},
      {0, 100, 0, TPartWay::Libdeflate},
      {0, 0, 0, TPartWay::ByCompression},
      // Within the margin, as on its edge, libdeflate's stream is kept.
      {1000, 1007, 0.0075, TPartWay::Libdeflate},
      {1000, 1008, 0.0075, TPartWay::Zlib},
      {2000, 2015, 0.0075, TPartWay::Libdeflate},
      {100, 0, 0.0075, TPartWay::Zlib},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message()
                 << test.ByZlib << " against " << test.ByLibdeflate << ", margin " << test.Margin);
    TBandTrial trial;
    trial.ByZlib.assign(test.ByZlib, 1);
    trial.ByLibdeflate.assign(test.ByLibdeflate, 2);
    trial.Done = 2;
    trial.Decide(test.Margin);
    EXPECT_EQ(trial.Way, test.Expected);
    if (test.Expected == TPartWay::ByCompression) continue;
    // The band's first part starts with the winner's bytes.
    EXPECT_EQ(trial.Head(), test.Expected == TPartWay::Zlib ? trial.ByZlib : trial.ByLibdeflate);
  }
}

}  // namespace
