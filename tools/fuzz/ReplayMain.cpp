// Runs a libFuzzer entry point over every file in the folders (or files) given on the
// command line, so the test suite replays each fuzzer's corpus without libFuzzer.
//
// With -rss_limit_mb=N first, each input is held to the fuzzers' memory budget as well:
// every input over it is named, and the replay fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "system/InputBudget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// True when the input kept to the budget.
bool Replay(const std::filesystem::path& path) {
  std::vector<char> bytes;
  {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!TakeBudgetOverrun()) return true;
  std::fprintf(stderr, "over budget: %s (%zu bytes)\n", path.c_str(), bytes.size());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kBudgetOption = "-rss_limit_mb=";
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], kBudgetOption, std::strlen(kBudgetOption)) == 0) {
    SetInputBudget(std::strtoll(argv[1] + std::strlen(kBudgetOption), nullptr, 10),
                   TBudgetAction::Record);
    first = 2;
  }
  size_t count = 0;
  size_t overruns = 0;
  for (int i = first; i < argc; ++i) {
    const std::filesystem::path root(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(root);
    }
    for (const auto& file : files) {
      if (!Replay(file)) ++overruns;
      ++count;
    }
  }
  std::printf("replayed %zu inputs, %zu over budget\n", count, overruns);
  return count == 0 || overruns > 0 ? 1 : 0;
}
