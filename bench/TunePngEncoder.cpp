// picnote_bench_png [--photo=D:L:F] [--artwork=D:L:F] [--artwork-search=G:L:N:C]
//                   [--threads=N] [--band=BYTES]
//                   [--part=BYTES] [--fresh=BYTES] [--parallel=N] [--ratio=R] [--sub=R]
//                   [--sub-level=L] [--trial=DIVISOR] [--mem-level=L] [--samples=N]
//                   [--sample-bytes=BYTES] [--trial-libdeflate=L] [--zlib-margin=M]
//                   [--repeats=N] [--out=FOLDER] BMP...
// Encodes each BMP's picture with the settings given (D: zlib, zlib-or-runs, trial or
// libdeflate, L: level, F: none, sub, up, average, paeth, adaptive or entropy; G:L:N:C:
// zlib's good length, lazy match, nice length and chain for the artwork's filtered
// strategy, N 0: its level's own) and prints its PNG bytes and the best time of the
// repeats, to tune the encoder's settings against one another; with --out, also writes
// each PNG there, named after its BMP.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/WindowCommands.h"
#include "framework/Streams.h"
#include "imaging/PngPictures.h"

namespace {

// Splits D:L:F at its first two colons. It returns false for a missing colon or an unknown
// deflater or filter name, by which time some fields may already be changed; main then exits, so a
// half-set compression is never used.
bool ParseCompression(std::string_view text, TPngCompression& compression) {
  const size_t first = text.find(':');
  // When there is no first colon, first + 1 wraps round to 0 and this search finds nothing either,
  // so the test below may come after both.
  const size_t second = text.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  const std::string_view deflater = text.substr(0, first);
  // Takes everything after the second colon, so a fourth field makes the name match no filter.
  const std::string_view filter = text.substr(second + 1);
  // atoi needs a terminated string, which a piece of a string_view is not, hence the copy. In
  // "zlib:9:sub" the colons are at 4 and 6, which leaves the one character "9". Text that is no
  // number gives level 0.
  compression.Level = std::atoi(std::string(text.substr(first + 1, second - first - 1)).c_str());
  if (deflater == "zlib") {
    compression.Deflater = TBandDeflateWay::Zlib;
  } else if (deflater == "zlib-or-runs") {
    compression.Deflater = TBandDeflateWay::ZlibOrRuns;
  } else if (deflater == "trial") {
    compression.Deflater = TBandDeflateWay::Trial;
  } else if (deflater == "libdeflate") {
    compression.Deflater = TBandDeflateWay::Libdeflate;
  } else {
    return false;
  }
  const struct {
    std::string_view Name;
    TPngFilter Filter;
  } filters[] = {{"none", TPngFilter::None},      {"sub", TPngFilter::Sub},
                 {"up", TPngFilter::Up},          {"average", TPngFilter::Average},
                 {"paeth", TPngFilter::Paeth},    {"adaptive", TPngFilter::Adaptive},
                 {"entropy", TPngFilter::Entropy}};
  for (const auto& known : filters) {
    if (known.Name == filter) {
      compression.Filter = known.Filter;
      return true;
    }
  }
  return false;
}

}  // namespace

// Arguments are handled strictly in order, so a setting applies to the BMPs after it, and the same
// BMP can be named again after another setting to compare the two in one run. The status is 2 for
// wrong arguments and 1 for a picture that fails, which ends the run.
int main(int argc, char** argv) {
  TPngEncoderSettings settings = kPngEncoderSettings;
  int repeats = 3;
  int files = 0;
  std::string outFolder;
  TWindowCommands window(std::filesystem::temp_directory_path());
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Each prefix includes its "=", so "--artwork=" cannot catch "--artwork-search=", nor
    // "--trial=" catch "--trial-libdeflate=". The offsets into the argument below are the lengths
    // of these prefixes and must change with them.
    if (argument.starts_with("--photo=")) {
      if (!ParseCompression(argument.substr(8), settings.Choice.Photo)) return 2;
    } else if (argument.starts_with("--artwork=")) {
      if (!ParseCompression(argument.substr(10), settings.Choice.Artwork)) return 2;
    } else if (argument.starts_with("--artwork-search=")) {
      // Changes only the search numbers. ParseCompression leaves those alone, so --artwork and
      // --artwork-search may come in either order.
      TZlibSearch& search = settings.Choice.Artwork.ZlibSearch;
      // All four numbers must be there: "8:16:128" converts three and is refused.
      if (std::sscanf(argv[i] + 17, "%d:%d:%d:%d", &search.GoodLength, &search.MaxLazy,
                      &search.NiceLength, &search.MaxChain) != 4) {
        return 2;
      }
    } else if (argument.starts_with("--threads=")) {
      settings.Threads.Count = static_cast<unsigned>(std::atoi(argv[i] + 10));
    } else if (argument.starts_with("--band=")) {
      settings.Choice.Photo.BandBytes = static_cast<size_t>(std::atoll(argv[i] + 7));
      // One option sets both kinds of picture to the same size, as --part does below.
      settings.Choice.Artwork.BandBytes = settings.Choice.Photo.BandBytes;
    } else if (argument.starts_with("--part=")) {
      settings.Choice.Photo.PartBytes = static_cast<size_t>(std::atoll(argv[i] + 7));
      settings.Choice.Artwork.PartBytes = settings.Choice.Photo.PartBytes;
    } else if (argument.starts_with("--trial-libdeflate=")) {
      settings.Choice.Photo.LibdeflateLevel = std::atoi(argv[i] + 19);
    } else if (argument.starts_with("--zlib-margin=")) {
      settings.Choice.Photo.TrialZlibMargin = std::atof(argv[i] + 14);
    } else if (argument.starts_with("--trial=")) {
      settings.Choice.Photo.TrialDivisor = static_cast<size_t>(std::atoll(argv[i] + 8));
    } else if (argument.starts_with("--fresh=")) {
      settings.Choice.Photo.FreshPartBytes = static_cast<size_t>(std::atoll(argv[i] + 8));
    } else if (argument.starts_with("--parallel=")) {
      settings.Choice.ParallelParts = std::atoi(argv[i] + 11);
    } else if (argument.starts_with("--ratio=")) {
      settings.Choice.ArtworkBelowRatio = std::atof(argv[i] + 8);
    } else if (argument.starts_with("--sub=")) {
      settings.Choice.SubBelowRatio = std::atof(argv[i] + 6);
    } else if (argument.starts_with("--sub-level=")) {
      settings.Choice.SubTrialLevel = std::atoi(argv[i] + 12);
    } else if (argument.starts_with("--mem-level=")) {
      settings.Choice.ZlibMemLevel = std::atoi(argv[i] + 12);
    } else if (argument.starts_with("--samples=")) {
      settings.Choice.SampleBands = std::atoi(argv[i] + 10);
    } else if (argument.starts_with("--sample-bytes=")) {
      settings.Choice.SampleBytesPerBand = static_cast<size_t>(std::atoll(argv[i] + 15));
    } else if (argument.starts_with("--out=")) {
      outFolder = argument.substr(6);
    } else if (argument.starts_with("--repeats=")) {
      // At least one run, so the best time and the bytes printed come from a real encoding.
      repeats = std::max(1, std::atoi(argv[i] + 10));
    } else {
      // Whatever matches no option above is taken as a BMP's name, a misspelt option included.
      ++files;
      try {
        window.UseBmp(std::string(argument));
        // The picture is made once, outside the timing, and every repeat encodes that same
        // picture.
        window.NewPicture();
        GpBitmap* picture = window.Picture();
        double best = 1e9;
        int64_t bytes = 0;
        for (int run = 0; run < repeats; ++run) {
          // Each run writes to a new, empty stream, set up before the clock starts.
          TMemoryStream memory;
          TStreamAdapter adapter(memory);
          const auto start = std::chrono::steady_clock::now();
          const GpStatus status = SavePng(*picture, adapter, settings);
          // The clock is read before the status is checked and before any file is written, so
          // neither counts in the time.
          const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
          if (status != GpStatus::Ok) {
            std::fprintf(stderr, "%s: encoding failed\n", argv[i]);
            return 1;
          }
          best = std::min(best, took.count());
          bytes = memory.Size();
          // The first run's PNG is the one kept; later repeats serve only the timing.
          if (run == 0 && !outFolder.empty()) {
            // The / binds tighter than +=, so ".png" is added to the joined path:
            // "in/photo-1024-32.bmp" with --out=x gives "x/photo-1024-32.png". BMPs with the same
            // stem share that name, and the later one replaces the earlier.
            const std::filesystem::path name =
                std::filesystem::path(outFolder) / std::filesystem::path(argument).stem() += ".png";
            std::ofstream out(name, std::ios::binary | std::ios::trunc);
            // Encoding leaves the position at the end of the stream, so it has to go back to the
            // start before reading.
            memory.SetPosition(0);
            std::string png(static_cast<size_t>(bytes), '\0');
            memory.Read(png.data(), bytes);
            out.write(png.data(), bytes);
          }
        }
        // The best time is in seconds, so 0.0123 prints as 12.3 milliseconds.
        std::printf("%s %lld %.1f\n", argv[i], static_cast<long long>(bytes), best * 1000);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
        return 1;
      }
    }
  }
  if (files == 0) {
    std::fprintf(stderr, "usage: %s [--photo=D:L:F] [--artwork=D:L:F] [--threads=N] BMP...\n",
                 argv[0]);
    return 2;
  }
  return 0;
}
