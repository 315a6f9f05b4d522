// picnote_bench_small_deflate [--repeats=N] [--rows=FILE] [--dump=FOLDER] LIST...
// Compresses the rows of each PNG named in the lists (one path a line), filtered as the
// one-band encoder filters them (adaptive) and unfiltered, by the small inputs' deflater
// and by libdeflate at level 6, checks that each of ours inflates back, and prints the
// bytes and the best time of the repeats of both, per size of input, with the bytes of
// zlib's level 6 by its filtered strategy (memLevel 9, as Pillow saves) and how many
// inputs zlib takes over 1.5 % fewer bytes than ours. Rows over the deflater's limit are
// timed on their first 8, 16, 32 and 64 KiB. With --rows, each input's figures go to
// FILE too (kind, bytes in, ours, libdeflate, ours us, theirs us, zlib, picture);
// with --dump, each input of ours over 1/32 larger goes to FOLDER with both streams.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "deflate/SmallDeflater.h"
#include "png/PngPixels.h"
#include "png/decode/PngDecoder.h"
#include "png/encode/PngFilters.h"

namespace {

// A path that cannot be opened gives an empty vector and no message; main then relies on the
// decoder's status to report it.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Lays the filtered rows end to end in one buffer, row y starting at y * rowBytes, which is the
// form a PNG's deflate stream is made from. One filter object serves the whole picture, so its row
// size holds for every row.
std::vector<uint8_t> FilteredRows(const TPngPixels& image, TPngFilter way) {
  TPngRowFilter filter(way, static_cast<size_t>(image.Width()));
  const size_t rowBytes = filter.FilteredBytes();
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(image.Height()));
  for (int y = 0; y < image.Height(); ++y) {
    // The row above comes from the image, not from the filtered output, because PNG filters
    // predict from unfiltered bytes. Row 0 has nothing above it and passes nullptr.
    filter.Filter(image.Row(y), y > 0 ? image.Row(y - 1) : nullptr,
                  rows.data() + rowBytes * static_cast<size_t>(y));
  }
  return rows;
}

bool InflatesTo(const uint8_t* stream, size_t length, const std::vector<uint8_t>& input) {
  // The spare byte keeps the buffer from being empty for an empty input, and lets a stream that
  // gives one byte too many show up as a wrong length.
  std::vector<uint8_t> out(input.size() + 1);
  // Goes in as the room available and comes back as the number of bytes inflated.
  uLongf outLength = static_cast<uLongf>(out.size());
  const int status = uncompress(out.data(), &outLength, stream, static_cast<uLong>(length));
  return status == Z_OK && outLength == input.size() &&
         std::equal(input.begin(), input.end(), out.begin());
}

// Keeps the shortest run, since interruptions by the rest of the machine only ever add time. With
// repeats at 0 the work never runs and 1e30 comes back.
template <typename Work>
double BestMicroseconds(int repeats, Work work) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count());
  }
  return best;
}

// Sums over the inputs of one size class or one kind. The times add up each input's best run in
// microseconds, so print divides them by Inputs for a mean, while its ratios divide sum by sum and
// so give large inputs more weight.
struct TBucket {
  int Inputs = 0;
  size_t InBytes = 0;
  size_t OurBytes = 0;
  size_t TheirBytes = 0;
  double OurTime = 0;
  double TheirTime = 0;
  int Faster = 0;
  int WorseByOnePercent = 0;
  size_t ZlibBytes = 0;
  int ZlibBetter = 0;  // by more than 1.5 %
};

// Rounds up to a power of two, at least 64, which is the largest size the class takes: 64 stays
// 64, 65 goes to 128, 1000 to 1024.
size_t BucketOf(size_t bytes) {
  size_t bucket = 64;
  while (bucket < bytes) bucket *= 2;
  return bucket;
}

// Pillow's stream of the rows: zlib's level 6, filtered strategy, memLevel 9.
size_t ZlibFilteredBytes(const std::vector<uint8_t>& input, std::vector<uint8_t>& out) {
  z_stream stream{};
  // Window bits of 15 ask for the zlib wrapper, which the other two streams also carry, so the
  // three byte counts compare like with like.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 9, Z_FILTERED) != Z_OK) return 0;
  // The bound depends on the settings, so it is asked for after the initialisation. With that much
  // room a single Z_FINISH call can complete the stream.
  out.resize(deflateBound(&stream, static_cast<uLong>(input.size())));
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  const size_t length = out.size() - stream.avail_out;
  deflateEnd(&stream);
  // 0 can stand for failure because a complete zlib stream is never empty.
  return status == Z_STREAM_END ? length : 0;
}

}  // namespace

// Options and lists are all read before any measuring, so an option may also follow the lists. The
// exit status is 1 when a round trip failed; a picture that cannot be decoded is only reported.
int main(int argc, char** argv) {
  int repeats = 50;
  std::string rowsPath;
  std::string dumpFolder;
  int dumped = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--repeats=")) {
      repeats = std::atoi(argv[i] + 10);
    } else if (argument.starts_with("--dump=")) {
      dumpFolder = std::string(argument.substr(7));
    } else if (argument.starts_with("--rows=")) {
      rowsPath = std::string(argument.substr(7));
    } else {
      std::ifstream list(argv[i]);
      for (std::string line; std::getline(list, line);) {
        if (!line.empty()) paths.push_back(line);
      }
    }
  }
  libdeflate_compressor* libdeflate = libdeflate_alloc_compressor(6);
  TSmallDeflater ours;
  // The output buffers live outside measure and are resized before the clock starts, so allocating
  // them is not part of either time.
  std::vector<uint8_t> ourOut;
  std::vector<uint8_t> theirOut;
  std::vector<uint8_t> zlibOut;
  // The inner map is ordered by its numeric key, so the classes print from small to large.
  std::map<std::string, std::map<size_t, TBucket>> buckets;  // by kind, then size
  std::map<std::string, TBucket> totals;
  std::FILE* rowsFile = rowsPath.empty() ? nullptr : std::fopen(rowsPath.c_str(), "w");
  int failures = 0;
  // Measures one input and adds it to its size class, and to the kind's total when asked. It
  // leaves the last run's streams in ourOut and theirOut, where the round trip check and the dump
  // read them.
  const auto measure = [&](const std::string& kind, const std::vector<uint8_t>& input, bool total,
                           const std::string& path) {
    ourOut.resize(TSmallDeflater::Bound(input.size()));
    theirOut.resize(libdeflate_zlib_compress_bound(libdeflate, input.size()));
    size_t ourBytes = 0;
    size_t theirBytes = 0;
    const double ourTime =
        BestMicroseconds(repeats, [&] { ourBytes = ours.Compress(input, ourOut); });
    const double theirTime = BestMicroseconds(repeats, [&] {
      theirBytes = libdeflate_zlib_compress(libdeflate, input.data(), input.size(), theirOut.data(),
                                            theirOut.size());
    });
    const size_t zlibBytes = ZlibFilteredBytes(input, zlibOut);
    if (ourBytes == 0 || !InflatesTo(ourOut.data(), ourBytes, input)) {
      std::fprintf(stderr, "round trip failed: %s, %zu bytes\n", kind.c_str(), input.size());
      ++failures;
    }
    // Taking addresses is sound here since a std::map never moves its elements. The entry in
    // totals is created only when total is true, which the printing at the end relies on.
    for (TBucket* bucket :
         {&buckets[kind][BucketOf(input.size())], total ? &totals[kind] : nullptr}) {
      if (bucket == nullptr) continue;
      ++bucket->Inputs;
      bucket->InBytes += input.size();
      bucket->OurBytes += ourBytes;
      bucket->TheirBytes += theirBytes;
      bucket->OurTime += ourTime;
      bucket->TheirTime += theirTime;
      bucket->Faster += ourTime < theirTime ? 1 : 0;
      // Multiplying avoids a division by a size of 0. Against 1000 bytes of libdeflate's, 1011 of
      // ours count and 1009 do not.
      bucket->WorseByOnePercent +=
          static_cast<double>(ourBytes) > 1.01 * static_cast<double>(theirBytes) ? 1 : 0;
      bucket->ZlibBytes += zlibBytes;
      bucket->ZlibBetter +=
          static_cast<double>(ourBytes) > 1.015 * static_cast<double>(zlibBytes) ? 1 : 0;
    }
    // The integer division makes the margin about 3.1 %: for 3200 of their bytes, ours must pass
    // 3300. Below 32 bytes the margin is 0, so a single byte more is enough.
    if (!dumpFolder.empty() && ourBytes > theirBytes + theirBytes / 32) {
      // One number names all three files of an input, such as 0.in, 0.ours and 0.theirs.
      const std::string base = dumpFolder + "/" + std::to_string(dumped++);
      std::ofstream(base + ".in", std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()),
                 static_cast<std::streamsize>(input.size()));
      std::ofstream(base + ".ours", std::ios::binary)
          .write(reinterpret_cast<const char*>(ourOut.data()),
                 static_cast<std::streamsize>(ourBytes));
      std::ofstream(base + ".theirs", std::ios::binary)
          .write(reinterpret_cast<const char*>(theirOut.data()),
                 static_cast<std::streamsize>(theirBytes));
    }
    if (rowsFile != nullptr) {
      // The path comes last, so one with spaces in it can still be told from the seven fields
      // before it.
      std::fprintf(rowsFile, "%s %zu %zu %zu %.2f %.2f %zu %s\n", kind.c_str(), input.size(),
                   ourBytes, theirBytes, ourTime, theirTime, zlibBytes, path.c_str());
    }
  };
  for (const std::string& path : paths) {
    const std::vector<uint8_t> file = ReadFile(path);
    TPngRaster raster;
    if (DecodePng(file, raster) != TPngError::None) {
      std::fprintf(stderr, "not decoded: %s\n", path.c_str());
      continue;
    }
    const TPngPixels image = raster.View();
    for (const TPngFilter way : {TPngFilter::Adaptive, TPngFilter::None}) {
      const std::string kind = way == TPngFilter::Adaptive ? "filtered" : "unfiltered";
      const std::vector<uint8_t> rows = FilteredRows(image, way);
      // Rows of exactly 65536 bytes are still measured whole.
      if (rows.size() <= (size_t{64} << 10)) {
        measure(kind, rows, true, path);
        continue;
      }
      // Only rows longer than 64 KiB get here, so even the longest prefix lies within them.
      for (const size_t prefix :
           {size_t{8} << 10, size_t{16} << 10, size_t{32} << 10, size_t{64} << 10}) {
        // The prefixes form a kind of their own and stay out of the totals: the four overlap, so
        // adding them up would count the first 8 KiB four times.
        measure(kind + "-prefix",
                std::vector<uint8_t>(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(prefix)),
                false, path);
      }
    }
  }
  const auto print = [](const char* label, const TBucket& b) {
    std::printf("%-8s %5d %9zu %9zu %9zu %6.3f %8.2f %8.2f %6.3f %5d %5d %9zu %6.3f %5d\n", label,
                b.Inputs, b.InBytes, b.OurBytes, b.TheirBytes,
                static_cast<double>(b.OurBytes) / static_cast<double>(b.TheirBytes),
                b.OurTime / b.Inputs, b.TheirTime / b.Inputs, b.OurTime / b.TheirTime, b.Faster,
                b.WorseByOnePercent, b.ZlibBytes,
                static_cast<double>(b.OurBytes) / static_cast<double>(b.ZlibBytes), b.ZlibBetter);
  };
  for (const auto& [kind, sizes] : buckets) {
    std::printf(
        "%s: up to   inputs  in bytes      ours libdeflt  ratio  ours us   ld us  t-ratio faster "
        "worse1%%      zlib zratio zlib1.5%%\n",
        kind.c_str());
    for (const auto& [size, bucket] : sizes) print(std::to_string(size).c_str(), bucket);
    // Looks before indexing, since operator[] would insert an empty total for the prefix kinds,
    // which have none.
    if (totals.count(kind)) print("total", totals[kind]);
  }
  if (rowsFile != nullptr) std::fclose(rowsFile);
  libdeflate_free_compressor(libdeflate);
  return failures == 0 ? 0 : 1;
}
