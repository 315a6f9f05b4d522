// Fuzz entry point of the BMP reader, at the program's own limits. Each input is read
// twice: from a file by position, as the new-image command reads bug.bmp, and from memory,
// as a BMP picture block of a data file is read. Both must end the same way with the same
// picture. Every pixel is compared, so that a raster shorter than its size claims shows
// up under the address sanitizer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <typeinfo>

#include "framework/Bitmap.h"
#include "framework/Errors.h"
#include "tools/fuzz/InputBudget.h"

namespace {

struct TOutcome {
  const std::type_info* Error = nullptr;  // none: the picture was read
  std::string Message;
};

template <typename TLoad>
TOutcome Load(TLoad load) {
  try {
    load();
    return {};
  } catch (const EReadError& e) {
    return {&typeid(e), e.what()};
  } catch (const EInvalidGraphic& e) {  // and EUnsupportedGraphic
    return {&typeid(e), e.what()};
  }
}

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "BMP read by position and from memory differ: %s\n", what);
  std::abort();
}

// The file the positioned path reads, named by a path as bug.bmp is: an unnamed file in
// memory, so that no run leaves anything behind.
class TInputFile {
 public:
  TInputFile() : FHandle(memfd_create("bmp-fuzz-input", MFD_CLOEXEC)) {
    if (FHandle < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    FPath = "/proc/self/fd/" + std::to_string(FHandle);
  }
  ~TInputFile() { close(FHandle); }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  const std::string& Hold(std::span<const uint8_t> bytes) {
    if (ftruncate(FHandle, 0) != 0) Fail("ftruncate");
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written =
          pwrite(FHandle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (written <= 0) Fail("pwrite");
      done += static_cast<size_t>(written);
    }
    return FPath;
  }

 private:
  [[noreturn]] static void Fail(const char* call) {
    std::perror(call);
    std::abort();
  }
  int FHandle;
  std::string FPath;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TInputFile file;
  const TInputBudgetScope budget;
  const std::span<const uint8_t> bytes(data, size);

  TBitmap fromFile;
  const std::string& path = file.Hold(bytes);
  const TOutcome fileOutcome = Load([&] { fromFile.LoadFromFile(path); });
  TBitmap fromMemory;
  const TOutcome memoryOutcome = Load([&] { fromMemory.LoadFromBytes(bytes); });

  if (fileOutcome.Error != memoryOutcome.Error) Mismatch("outcome");
  if (fileOutcome.Message != memoryOutcome.Message) Mismatch("error message");
  if (fileOutcome.Error != nullptr) return 0;
  if (fromFile.Width() != fromMemory.Width() || fromFile.Height() != fromMemory.Height()) {
    Mismatch("size");
  }
  if (fromFile.PixelFormat() != fromMemory.PixelFormat()) Mismatch("pixel format");
  if (fromFile.Width() == 0) return 0;  // no rows to compare, however many it claims
  for (int y = 0; y < fromFile.Height(); ++y) {
    if (std::memcmp(fromFile.ScanLine(y), fromMemory.ScanLine(y),
                    static_cast<size_t>(fromFile.Stride())) != 0) {
      Mismatch("pixels");
    }
  }
  return 0;
}
