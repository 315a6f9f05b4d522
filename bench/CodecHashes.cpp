// picnote_bench_codec_hashes FILE...
// Decodes each file (PNG or BMP, as a data file's picture block is decoded) and saves the
// picture as PNG and as BMP, as the save command does, and prints one line per file: the
// decode's status, the picture's size and a hash of its pixels, then each save's status,
// length and hash. Only the picture operations' public calls are used, so that the same
// tool builds against any version of the codecs: scripts/check-identical-png.sh compares
// two builds' lines to show that a change of code left every byte as it was.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "imaging/FindEncoderClassId.h"
#include "imaging/GdiPlus.h"

namespace {

uint64_t Fnv1a(const uint8_t* bytes, size_t count, uint64_t hash = 0xcbf29ce484222325u) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

void PrintSave(GpImage* picture, const char16_t* mimeType) {
  CLSID classId;
  if (FindEncoderClassId(mimeType, classId) < 0) {
    std::printf(" no-encoder");
    return;
  }
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  const GpStatus status = GdipSaveImageToStream(picture, &adapter, &classId, nullptr);
  std::printf(" save=%d %" PRId64 " %016" PRIx64, static_cast<int>(status), memory.Size(),
              Fnv1a(memory.Memory(), static_cast<size_t>(memory.Size())));
}

}  // namespace

int main(int argc, char** argv) {
  uintptr_t token = 0;
  GdiplusStartupInput input;
  if (GdiplusStartup(&token, &input, nullptr) != GpStatus::Ok) return 1;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    TMemoryStream memory;
    memory.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    memory.SetPosition(0);
    TStreamAdapter adapter(memory);
    GpBitmapPtr picture;
    const GpStatus status = GdipCreateBitmapFromStream(&adapter, &picture);
    std::printf("%s decode=%d", argv[i], static_cast<int>(status));
    uint32_t width = 0;
    uint32_t height = 0;
    if (status == GpStatus::Ok && GdipGetImageWidth(picture.get(), &width) == GpStatus::Ok &&
        GdipGetImageHeight(picture.get(), &height) == GpStatus::Ok) {
      BitmapData data;
      if (GdipBitmapLockBits(picture.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB,
                             &data) == GpStatus::Ok) {
        uint64_t hash = 0xcbf29ce484222325u;
        for (uint32_t y = 0; y < height; ++y) {
          hash = Fnv1a(static_cast<const uint8_t*>(data.Scan0) + size_t{y} * data.Stride,
                       size_t{width} * 4, hash);
        }
        GdipBitmapUnlockBits(picture.get(), &data);
        std::printf(" %ux%u %016" PRIx64, width, height, hash);
        PrintSave(picture.get(), u"image/png");
        PrintSave(picture.get(), u"image/bmp");
      }
    }
    std::printf("\n");
  }
  GdiplusShutdown(token);
  return 0;
}
