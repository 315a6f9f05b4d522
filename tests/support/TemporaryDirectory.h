#pragma once
// Test helpers: a fresh directory removed with everything in it, and whole-file reads
// and writes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

class TTemporaryDirectory {
 public:
  // Made inside parent: the system's temporary folder unless another disk is wanted.
  explicit TTemporaryDirectory(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (std::filesystem::absolute(parent) / "picnote-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTemporaryDirectory(const TTemporaryDirectory&) = delete;
  TTemporaryDirectory& operator=(const TTemporaryDirectory&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

  // Whether the directory's file system makes unnamed files (O_TMPFILE), asked without
  // the code under test.
  bool MakesUnnamedFiles() const {
    const int handle = open(FPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) return false;
    close(handle);
    return true;
  }

  // Names in the directory, for checking that no temporary file was left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPath)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path FPath;
};

// Works in another directory for the lifetime of the object.
class TCurrentDirectoryChange {
 public:
  explicit TCurrentDirectoryChange(const std::filesystem::path& directory)
      : FPrevious(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~TCurrentDirectoryChange() {
    std::error_code ignored;
    std::filesystem::current_path(FPrevious, ignored);
  }
  TCurrentDirectoryChange(const TCurrentDirectoryChange&) = delete;
  TCurrentDirectoryChange& operator=(const TCurrentDirectoryChange&) = delete;

 private:
  std::filesystem::path FPrevious;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
