// picnote_bench [--pictures=FOLDER] [--sizes=1024,4096] [--real=STEM,...] [benchmark flags]
// Times the work behind each command on the test pictures of FOLDER (made by
// picnote_bench_make); without --pictures they are made in a temporary folder first.
// --real names further pictures of FOLDER, each given as STEM-24.bmp only (real
// photographs and artwork, converted by the caller); their data file STEM.dat is saved
// first, and STEM-pillow.dat, when present, is loaded too.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/TestFiles.h"
#include "bench/WindowCommands.h"

namespace {

// Empty items are dropped, so "1024,,4096," gives two items and an empty list gives none.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  std::stringstream stream{std::string(list)};
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::vector<int> ParseSizes(std::string_view list) {
  std::vector<int> sizes;
  for (const std::string& item : SplitList(list)) sizes.push_back(std::atoi(item.c_str()));
  return sizes;
}

// The setup runs untimed before the timed work; an exception from either skips the
// benchmark with its message.
template <typename Setup, typename Work>
void RunGuarded(benchmark::State& state, Setup setup, Work work) {
  try {
    setup();
    // The library starts its clock when this loop begins and stops it when the loop ends, which is
    // what keeps the setup out of the result.
    for (auto _ : state) work();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// The benchmarks of one picture, each a command of the window: new image from each BMP
// form given, save, load of the data files present, display.
void RegisterPictureBenchmarks(TWindowCommands& window, const std::string& folder,
                               const std::string& stem, const std::vector<std::string>& forms) {
  const std::string base = folder + "/" + stem;
  const std::string firstBmp = base + "-" + forms.front() + ".bmp";
  // Runs the command once while registering, to learn the picture's size for the throughput
  // counters and to have a picture held for the save below. A BMP that cannot be loaded therefore
  // stops the preparation in main, before anything is timed.
  window.UseBmp(firstBmp);
  window.NewPicture();
  uint32_t width = 0;
  uint32_t height = 0;
  GdipGetImageWidth(window.Picture(), &width);
  GdipGetImageHeight(window.Picture(), &height);
  // The cast comes first so that the product is formed in floating point; 65536 x 65536 would wrap
  // to 0 in 32 bits.
  const double pixels = static_cast<double>(width) * height;
  // Wall-clock time decides both the reported time and the number of iterations, at least 0.3
  // seconds for each benchmark.
  const auto finish = [](benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
  };

  for (const std::string& form : forms) {
    const std::string bmp = base + "-" + form + ".bmp";
    // The work runs only after this function has returned, so the names and the pixel count are
    // captured by value. The window is captured by reference and must outlive the run.
    finish(benchmark::RegisterBenchmark(
        ("new/" + stem + "/bmp" + form).c_str(), [&window, bmp, pixels](benchmark::State& state) {
          RunGuarded(
              state, [&] { window.UseBmp(bmp); }, [&] { window.NewPicture(); });
          // The library multiplies the value by the iterations and divides by the elapsed time: a
          // 1024 x 1024 picture, 1.05 million pixels, at 2 ms each gives about 524 Mpixel/s.
          state.counters["Mpixel/s"] =
              benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
        }));
  }

  // An existing data file is kept as it is. A new one holds the picture made from the first BMP
  // above, and must be there before the load benchmarks look for it.
  if (!std::filesystem::exists(base + ".dat")) {
    window.Save();
    window.KeepSaved(base + ".dat");
  }
  // A name of its own, so that the save benchmark does not replace the file that the load
  // benchmark reads.
  const std::string saved = base + "-bench.dat";
  finish(benchmark::RegisterBenchmark(
      ("save/" + stem).c_str(), [&window, firstBmp, saved, pixels](benchmark::State& state) {
        int64_t length = 0;
        // Written out instead of using RunGuarded, because the loop has to pause the clock and the
        // length of the saved file is needed after it.
        try {
          window.UseBmp(firstBmp);
          window.NewPicture();
          for (auto _ : state) {
            // The window's save command empties the note box, so the note is put back before each
            // save, outside the measured time.
            state.PauseTiming();
            window.RestoreNote();
            state.ResumeTiming();
            window.Save();
          }
          length = window.KeepSaved(saved);
        } catch (const std::exception& error) {
          state.SkipWithError(error.what());
        }
        // The length of the last saved file less the note's share, which leaves the picture's
        // part.
        state.counters["png_bytes"] = static_cast<double>(length - kBenchNoteBlockBytes);
        state.counters["Mpixel/s"] =
            benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
      }));

  for (const char* source : {"ours", "pillow"}) {
    const std::string dat = base + (std::string_view(source) == "ours" ? ".dat" : "-pillow.dat");
    // Decided at registration: a data file that is missing now gets no load benchmark, and no
    // error either.
    if (!std::filesystem::exists(dat)) continue;
    finish(benchmark::RegisterBenchmark(
        ("load/" + stem + "/" + source).c_str(), [&window, dat, pixels](benchmark::State& state) {
          RunGuarded(
              state, [&] { window.UseDataFile(dat); }, [&] { window.Load(); });
          state.counters["Mpixel/s"] =
              benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
        }));
  }

  finish(benchmark::RegisterBenchmark(("display/" + stem).c_str(),
                                      [&window, firstBmp](benchmark::State& state) {
                                        try {
                                          window.UseBmp(firstBmp);
                                          window.NewPicture();
                                          for (auto _ : state) {
                                            window.Display();
                                            // Makes the compiler treat memory as read here, so
                                            // that it cannot drop the drawing's writes as unused.
                                            benchmark::ClobberMemory();
                                          }
                                        } catch (const std::exception& error) {
                                          state.SkipWithError(error.what());
                                        }
                                      }));
}

}  // namespace

// Takes out its own flags, prepares the pictures, registers the benchmarks and then runs them.
// Registration already loads pictures, so the files must exist before it.
int main(int argc, char** argv) {
  std::string folder;
  std::vector<int> sizes = {1024, 4096};
  std::vector<std::string> real;
  std::vector<char*> rest;
  // Starts at 0 so that the program's name stays first in the list handed to the library, which
  // expects it there.
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--pictures=")) {
      folder = argument.substr(11);
    } else if (argument.starts_with("--real=")) {
      real = SplitList(argument.substr(7));
    } else if (argument.starts_with("--sizes=")) {
      sizes = ParseSizes(argument.substr(8));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  // Declared outside the try block because the registered benchmarks refer to the window until the
  // run below has ended.
  std::unique_ptr<TWindowCommands> window;
  try {
    // Noted before the folder gets its default name; afterwards a folder given by the caller could
    // not be told from the temporary one, and its files would be written anew.
    const bool make = folder.empty();
    if (make) folder = (std::filesystem::temp_directory_path() / "picnote-bench-pictures").string();
    std::filesystem::create_directories(folder);
    window = std::make_unique<TWindowCommands>(folder);
    if (make) {
      for (int size : sizes) {
        for (TPictureKind kind : {TPictureKind::Photo, TPictureKind::Drawing}) {
          WriteTestFiles(*window, folder, kind, size);
        }
      }
    }
    for (int size : sizes) {
      for (TPictureKind kind : {TPictureKind::Photo, TPictureKind::Drawing}) {
        // The first form, "32", also supplies the picture for the save and display benchmarks.
        RegisterPictureBenchmarks(*window, folder, PictureStem(kind, size), {"32", "32a", "24"});
      }
    }
    for (const std::string& stem : real) RegisterPictureBenchmarks(*window, folder, stem, {"24"});
  } catch (const std::exception& error) {
    // Only failures of the preparation end the program here; one inside a running benchmark is
    // caught there, and the others still run.
    std::fprintf(stderr, "cannot prepare the pictures: %s\n", error.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
