// picnote_bench_hostile_png [benchmark flags]
// Times the PNG decoder on files made to cost it: the largest picture there is from
// 32 KB (plain and interlaced), the same with garbage data or a wrong CRC, the largest
// RGBA picture (8 and 16 bits a sample) with a wrong Adler-32, and an 8 x 8
// picture followed by gigabytes of zeros in its compressed stream. The peak memory of the
// same files is checked by the hostile-file tests. Pictures larger than a damaged file
// may cost have their stream inflated once before they are decoded; each such file is also
// timed padded past IEND ("unchecked"), where nothing reads, so that the check is skipped
// and its cost shows as the difference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png/PngPixels.h"
#include "png/decode/PngDecoder.h"
#include "tests/support/BandedPngWriter.h"
#include "tests/support/HandMadePng.h"

namespace {

// Bytes after IEND that make the file long enough for its picture to skip the check.
std::vector<uint8_t> PaddedPastTheCheck(std::vector<uint8_t> file) {
  file.resize(file.size() + (size_t{300} << 20), 0);
  return file;
}

std::vector<uint8_t> FlatRgba(uint32_t side) {
  const THandMadePngHeader header{side, side, 8, 6, false};
  return PngAroundStream(header, ZlibStreamWithZeros({}, PngRawBytes(header)));
}

std::vector<uint8_t> FlatBandedRgba(uint32_t side) {
  TBandedPngLayout layout;
  layout.Width = side;
  layout.Height = side;
  layout.Rgba.assign(size_t{side} * side * 4, 0);
  for (size_t i = 0; i < layout.Rgba.size(); i += 4) layout.Rgba[i + 3] = 255;
  layout.BandFirstRows.clear();
  for (uint32_t row = 0; row < side; row += 256) layout.BandFirstRows.push_back(row);
  return WriteBandedPng(layout).Bytes;
}

template <typename TMake>
void Register(const std::string& name, TMake make) {
  benchmark::RegisterBenchmark(("decode/" + name).c_str(),
                               [make](benchmark::State& state) {
                                 const std::vector<uint8_t> file = make();
                                 TPngError status = TPngError::None;
                                 for (auto _ : state) {
                                   TPngRaster image;
                                   status = DecodePng(file, image);
                                   benchmark::DoNotOptimize(image.HasImage());
                                 }
                                 state.counters["file_bytes"] = static_cast<double>(file.size());
                                 state.counters["status"] = static_cast<double>(status);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  Register("largest", [] { return LargestPng(false); });
  Register("largest-unchecked", [] { return PaddedPastTheCheck(LargestPng(false)); });
  Register("largest-interlaced", [] { return LargestPng(true); });
  Register("largest-interlaced-unchecked", [] { return PaddedPastTheCheck(LargestPng(true)); });
  Register("flat-rgba-8192", [] { return FlatRgba(8192); });
  Register("flat-rgba-8192-unchecked", [] { return PaddedPastTheCheck(FlatRgba(8192)); });
  Register("flat-banded-rgba-8192", [] { return FlatBandedRgba(8192); });
  Register("flat-banded-rgba-8192-unchecked",
           [] { return PaddedPastTheCheck(FlatBandedRgba(8192)); });
  Register("largest-damaged-halfway", [] { return LargestPngDamagedHalfway(false); });
  Register("largest-interlaced-damaged-halfway", [] { return LargestPngDamagedHalfway(true); });
  Register("largest-garbage-data", LargestPngOfGarbage);
  Register("largest-wrong-crc", LargestPngWithAWrongCrc);
  Register("largest-rgba-wrong-adler", [] { return LargestRgbaPngWithAWrongAdler(8); });
  Register("largest-rgba16-wrong-adler", [] { return LargestRgbaPngWithAWrongAdler(16); });
  Register("8x8-then-1GiB-of-zeros", [] { return SmallPngThenZeros(uint64_t{1} << 30); });
  Register("8x8-then-4GiB-of-zeros", [] { return SmallPngThenZeros(uint64_t{4} << 30); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
