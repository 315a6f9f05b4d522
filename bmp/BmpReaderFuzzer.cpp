// Fuzz entry point of the BMP reader, at the program's own limits. Each input is read
// twice: from a file by position, as the new-image command reads bug.bmp, and from memory,
// as a BMP picture block of a data file is read. Both must end the same way with the same
// raster. Every pixel is compared, so that a raster shorter than its size claims shows
// up under the address sanitizer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "bmp/BmpReader.h"
#include "bmp/BmpSource.h"
#include "system/InputBudget.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "BMP read by position and from memory differ: %s\n", what);
  std::abort();
}

// The file the positioned path reads: an unnamed file in memory, so that no run leaves
// anything behind.
class TInputFile {
 public:
  TInputFile() : FHandle(memfd_create("bmp-fuzz-input", MFD_CLOEXEC)) {
    if (FHandle < 0) {
      std::perror("memfd_create");
      std::abort();
    }
  }
  ~TInputFile() { close(FHandle); }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  int Hold(std::span<const uint8_t> bytes) {
    if (ftruncate(FHandle, 0) != 0) Fail("ftruncate");
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written =
          pwrite(FHandle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (written <= 0) Fail("pwrite");
      done += static_cast<size_t>(written);
    }
    return FHandle;
  }

 private:
  [[noreturn]] static void Fail(const char* call) {
    std::perror(call);
    std::abort();
  }
  int FHandle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TInputFile file;
  const TInputBudgetScope budget;
  const std::span<const uint8_t> bytes(data, size);

  TBmpRaster fromFile;
  const TBmpError fileError = ReadBmp(TBmpFileSource(file.Hold(bytes), 0, bytes.size()), fromFile);
  TBmpRaster fromMemory;
  const TBmpError memoryError = ReadBmp(bytes, fromMemory);

  if (fileError != memoryError) Mismatch("outcome");
  if (fileError != TBmpError::None) return 0;
  if (fromFile.Width != fromMemory.Width || fromFile.Height != fromMemory.Height) {
    Mismatch("size");
  }
  if (fromFile.Header.BitCount != fromMemory.Header.BitCount ||
      fromFile.Header.Encoding != fromMemory.Header.Encoding) {
    Mismatch("depth");
  }
  // No rows to compare when either side is 0, however many the other claims.
  const size_t count = static_cast<size_t>(fromFile.Width) * static_cast<size_t>(fromFile.Height);
  if (count > 0 && std::memcmp(fromFile.Pixels.get(), fromMemory.Pixels.get(), count * 4) != 0) {
    Mismatch("pixels");
  }
  return 0;
}
