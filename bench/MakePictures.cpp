// picnote_bench_make FOLDER [SIZE...]: writes the test files of every kind at each size
// (1024 and 4096 by default).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/TestFiles.h"
#include "bench/WindowCommands.h"

// Exits with 2 when no folder is given, 1 when anything throws and 0 once all files are made.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [SIZE...]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1024, 4096};
  try {
    // An existing folder is accepted. It has to be there before the window, which is given it to
    // work in.
    std::filesystem::create_directories(folder);
    TWindowCommands window(folder);
    for (int size : sizes) {
      // The default sizes make four sets, in the order photo-1024, drawing-1024, photo-4096,
      // drawing-4096.
      for (TPictureKind kind : {TPictureKind::Photo, TPictureKind::Drawing}) {
        const auto start = std::chrono::steady_clock::now();
        WriteTestFiles(window, folder, kind, size);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("made %s in %.1f s\n", PictureStem(kind, size).c_str(), took.count());
      }
    }
  } catch (const std::exception& error) {
    // The first failure ends the run; sets finished before it stay in the folder.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
