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

std::vector<uint8_t> LargestPng(bool interlaced, size_t idatBytes = 65536) {
  const TPngHeader header{16384, 16384, 1, 0, interlaced};
  return PngAroundStream(header, ZlibStreamWithZeros({}, PngRawBytes(header)), idatBytes);
}

std::vector<uint8_t> GarbageData() {
  std::vector<uint8_t> garbage = {0x78, 0x01};
  for (uint32_t x = 1; garbage.size() < 33000; x = x * 1103515245 + 12345) {
    garbage.push_back(static_cast<uint8_t>(x >> 24));
  }
  return PngAroundStream({16384, 16384, 1, 0, false}, garbage);
}

std::vector<uint8_t> WrongCrc() {
  std::vector<uint8_t> png = LargestPng(false, 8192);
  png[FirstIdatCrcOffset(png)] ^= 1;
  return png;
}

std::vector<uint8_t> ZerosAfterTheRows(uint64_t zeros) {
  std::vector<uint8_t> rows(8 * 33, 0x40);
  for (size_t y = 0; y < 8; ++y) rows[33 * y] = 0;  // no filter
  return PngAroundStream({8, 8, 8, 6, false}, ZlibStreamWithZeros(rows, zeros));
}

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
  Register("largest-garbage-data", GarbageData);
  Register("largest-wrong-crc", WrongCrc);
  Register("8x8-then-1GiB-of-zeros", [] { return ZerosAfterTheRows(uint64_t{1} << 30); });
  Register("8x8-then-4GiB-of-zeros", [] { return ZerosAfterTheRows(uint64_t{4} << 30); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
