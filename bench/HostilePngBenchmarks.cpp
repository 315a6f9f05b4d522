// picnote_bench_hostile_png [benchmark flags]
// Times the PNG decoder on files made to cost it: the largest picture there is from
// 32 KB (plain and interlaced), the same with garbage data or a wrong CRC, and an 8 x 8
// picture followed by gigabytes of zeros in its compressed stream. The peak memory of the
// same files is checked by the hostile-file tests.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Image.h"
#include "imaging/PngDecoder.h"
#include "tests/imaging/HandMadePng.h"

namespace {

void Register(const std::string& name, std::vector<uint8_t> (*make)()) {
  benchmark::RegisterBenchmark(("decode/" + name).c_str(),
                               [make](benchmark::State& state) {
                                 const std::vector<uint8_t> file = make();
                                 GpStatus status = GpStatus::Ok;
                                 for (auto _ : state) {
                                   GpImage image;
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
  Register("largest-interlaced", [] { return LargestPng(true); });
  Register("largest-garbage-data", LargestPngOfGarbage);
  Register("largest-wrong-crc", LargestPngWithAWrongCrc);
  Register("8x8-then-1GiB-of-zeros", [] { return SmallPngThenZeros(uint64_t{1} << 30); });
  Register("8x8-then-4GiB-of-zeros", [] { return SmallPngThenZeros(uint64_t{4} << 30); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
