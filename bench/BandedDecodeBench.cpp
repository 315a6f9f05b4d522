// picnote_bench_banded: measures the decoding of banded PNG files, the kind picnote
// writes, against libpng alone on the same file.
//
//   make SIZE BANDS OUT   writes the photo-like test picture of SIZE x SIZE as a banded
//                         PNG of BANDS bands (rows filtered Up, deflate level 6)
//   convert IN BANDS OUT  the same for the pixels of the PNG file IN
//   time FILE REPEATS     best time of the decode and of libpng's alone, in ms
//   load FILE REPEATS     best time of LoadDataFile on a data file holding FILE, in ms
//   peak FILE             peak memory of one decode, over what was in use before it,
//                         next to the picture's and the file's sizes (KiB)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/TestPictures.h"
#include "bench/WindowCommands.h"
#include "png/PngPixels.h"
#include "png/decode/PngBandDecoder.h"
#include "png/decode/PngDecoder.h"
#include "tests/support/BandedPngWriter.h"
#include "tests/support/PixelBytes.h"

namespace {

std::vector<uint8_t> ReadFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

int Write(const TTestPicture& picture, int bands, const char* out) {
  TBandedPngLayout layout;
  layout.Width = static_cast<uint32_t>(picture.Width);
  layout.Height = static_cast<uint32_t>(picture.Height);
  layout.Rgba = SwappedRedAndBlue(picture.Pixels);  // the same swap turns B,G,R,A into R,G,B,A
  layout.BandFirstRows.clear();
  for (int band = 0; band < bands; ++band) {
    layout.BandFirstRows.push_back(static_cast<uint32_t>(int64_t{picture.Height} * band / bands));
  }
  layout.RowFilters = {2};
  const TBandedPng png = WriteBandedPng(layout);
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.Bytes.data()),
             static_cast<std::streamsize>(png.Bytes.size()));
  std::printf("%s: %zu bytes\n", out, png.Bytes.size());
  return 0;
}

int Make(int size, int bands, const char* out) { return Write(MakePhotoPicture(size), bands, out); }

int Convert(const char* in, int bands, const char* out) {
  TPngRaster image;
  if (DecodePngWithLibpng(ReadFile(in), image) != TPngError::None) {
    std::printf("%s: not read\n", in);
    return 1;
  }
  TTestPicture picture;
  picture.Width = image.Width();
  picture.Height = image.Height();
  picture.Pixels.assign(image.Row(0), image.Row(0) + image.Bytes());
  return Write(picture, bands, out);
}

template <typename TDecode>
double BestMs(int repeats, TDecode decode) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    TPngRaster image;
    const auto start = std::chrono::steady_clock::now();
    decode(image);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

int Time(const char* name, int repeats) {
  const std::vector<uint8_t> bytes = ReadFile(name);
  TPngRaster check;
  const bool banded = DecodeBandedPng(bytes, check);
  const double ours = BestMs(repeats, [&](TPngRaster& image) { DecodePng(bytes, image); });
  const double libpng =
      BestMs(repeats, [&](TPngRaster& image) { DecodePngWithLibpng(bytes, image); });
  std::printf("%s: %s %.1f ms, libpng alone %.1f ms\n", name, banded ? "banded" : "not banded",
              ours, libpng);
  return 0;
}

int Load(const char* name, int repeats) {
  const std::vector<uint8_t> png = ReadFile(name);
  const std::string dataFile = std::string(name) + ".dat";
  {
    const std::vector<uint8_t> text = {0xFF, 0xFE};
    std::ofstream out(dataFile, std::ios::binary);
    const auto putLength = [&out](size_t length) {
      for (int shift = 0; shift < 32; shift += 8) out.put(static_cast<char>(length >> shift));
    };
    putLength(text.size());
    out.write(reinterpret_cast<const char*>(text.data()),
              static_cast<std::streamsize>(text.size()));
    putLength(png.size());
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  TWindowCommands window(std::filesystem::temp_directory_path());
  window.UseDataFile(dataFile);
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    window.Load();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::remove(dataFile.c_str());
  std::printf("%s: load %.1f ms\n", name, best);
  return 0;
}

int Peak(const char* name) {
  const std::vector<uint8_t> bytes = ReadFile(name);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");
  TPngRaster image;
  const TPngError status = DecodePng(bytes, image);
  const long peak = StatusKiB("VmHWM:");
  std::printf("%s: status %d, peak %ld KiB over %ld, picture %zu KiB, file %zu KiB\n", name,
              static_cast<int>(status), peak - before, before, image.Bytes() / 1024,
              bytes.size() / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string job = argc > 1 ? argv[1] : "";
  if (job == "make" && argc == 5) return Make(std::stoi(argv[2]), std::stoi(argv[3]), argv[4]);
  if (job == "convert" && argc == 5) return Convert(argv[2], std::stoi(argv[3]), argv[4]);
  if (job == "time" && argc == 4) return Time(argv[2], std::stoi(argv[3]));
  if (job == "load" && argc == 4) return Load(argv[2], std::stoi(argv[3]));
  if (job == "peak" && argc == 3) return Peak(argv[2]);
  std::fprintf(stderr,
               "usage: picnote_bench_banded make SIZE BANDS OUT | convert IN BANDS OUT | time FILE "
               "N | load FILE N | peak FILE\n");
  return 2;
}
