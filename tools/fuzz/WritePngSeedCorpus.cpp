// Writes the PNG fuzzer's seeds (tools/fuzz/PngSeeds.h) into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/fuzz/PngSeeds.h"

// The folder must already exist, as opening a file does not create it. Seeds written before a
// failure stay, and a rerun overwrites files of the same name.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const TPngSeed& seed : MakePngSeeds()) {
    const std::filesystem::path path = std::filesystem::path(argv[1]) / seed.Name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(seed.Bytes.data()),
               static_cast<std::streamsize>(seed.Bytes.size()));
    // A failed open is caught here too, because writing leaves the stream failed.
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
