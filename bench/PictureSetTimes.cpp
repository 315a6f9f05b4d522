// picnote_bench_sets LIST FOLDER [--min-seconds=S] [--repeats=N] [--one-band-level=L]
//                   [--one-band-bytes=B]
// Times the picture operations on PNG files of any origin (icons, sprites, screenshots,
// photographs), one JSON line each. LIST names one PNG a line. For each, the PNG is
// wrapped in a data file and loaded by LoadDataFile, as the program would load it; then,
// in memory, it is decoded by GdipCreateBitmapFromStream ("foreign"), the picture is
// encoded by GdipSaveImageToStream ("encode") and that PNG decoded again ("own"). The
// data file's save and load (folder lock, temporary file, sync, rename) are timed as
// they are, on FOLDER's disk. Every time is the best of at least N runs and of as many as
// fill S seconds, so that a 0.1 ms icon is timed as steadily as a photograph.
// Into FOLDER go NAME-ours.png (our PNG) and NAME.bgra (the picture's pixels, B G R A
// per pixel, row 0 first), NAME being the line's index, for the comparison with Pillow.
// --one-band-level and --one-band-bytes encode with those settings instead, through the
// codec itself, to tune them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/DataFile.h"
#include "framework/Streams.h"
#include "imaging/FindEncoderClassId.h"
#include "imaging/GdiPlus.h"
#include "imaging/GdiplusSession.h"
#include "png/encode/PngEncoder.h"

namespace {

const std::u16string kNote = u"\u30C6\u30F3\u30C8\u30A6\u866B";

double gMinSeconds = 0.05;
int gRepeats = 3;
bool gTuned = false;
TPngEncoderSettings gSettings = kPngEncoderSettings;

// The best time of the runs; work returns false when it failed.
template <typename Work>
double BestSeconds(Work work, bool& failed) {
  double best = 1e30;
  double total = 0;
  for (int run = 0; run < 10000 && (run < gRepeats || total < gMinSeconds); ++run) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) {
      failed = true;
      return 0;
    }
    best = std::min(best, took.count());
    total += took.count();
  }
  return best;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& name, const uint8_t* bytes, size_t count) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

void PutLittleEndian32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A data file of the benchmark's note and the given PNG.
std::vector<uint8_t> DataFileOf(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> file;
  std::vector<uint8_t> text = {0xFF, 0xFE};
  for (char16_t unit : kNote + u"\r\n") {
    text.push_back(static_cast<uint8_t>(unit));
    text.push_back(static_cast<uint8_t>(unit >> 8));
  }
  PutLittleEndian32(file, static_cast<uint32_t>(text.size()));
  file.insert(file.end(), text.begin(), text.end());
  PutLittleEndian32(file, static_cast<uint32_t>(png.size()));
  file.insert(file.end(), png.begin(), png.end());
  return file;
}

// The picture's rows, B G R A, row 0 first; empty when it cannot be locked.
std::vector<uint8_t> PixelsOf(GpBitmap* picture) {
  BitmapData data;
  if (GdipBitmapLockBits(picture, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data) !=
      GpStatus::Ok) {
    return {};
  }
  std::vector<uint8_t> pixels(size_t{data.Width} * data.Height * 4);
  for (uint32_t y = 0; y < data.Height; ++y) {
    std::memcpy(pixels.data() + size_t{y} * data.Width * 4,
                static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                size_t{data.Width} * 4);
  }
  GdipBitmapUnlockBits(picture, &data);
  return pixels;
}

bool Decode(const std::vector<uint8_t>& png, GpBitmapPtr& picture) {
  TMemoryStream memory;
  memory.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  memory.SetPosition(0);
  TStreamAdapter adapter(memory);
  return GdipCreateBitmapFromStream(&adapter, &picture) == GpStatus::Ok;
}

bool Encode(GpBitmap* picture, const CLSID& png, std::vector<uint8_t>& bytes) {
  if (gTuned) {
    BitmapData data;
    if (GdipBitmapLockBits(picture, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data) !=
        GpStatus::Ok) {
      return false;
    }
    bytes.clear();
    TPngVectorSink sink(bytes);
    const TPngError error =
        EncodePng(TPngPixels(static_cast<const uint8_t*>(data.Scan0), static_cast<int>(data.Width),
                             static_cast<int>(data.Height)),
                  sink, gSettings);
    GdipBitmapUnlockBits(picture, &data);
    return error == TPngError::None;
  }
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  if (GdipSaveImageToStream(picture, &adapter, &png, nullptr) != GpStatus::Ok) return false;
  const std::span<const uint8_t> held = (memory.SetPosition(0), memory.HeldBytes());
  bytes.assign(held.begin(), held.end());
  return true;
}

void TimeOne(size_t index, const std::string& source, const std::filesystem::path& folder,
             const CLSID& pngClass) {
  const std::vector<uint8_t> foreign = ReadFile(source);
  const std::filesystem::path dataFile = folder / "work" / "aaa.dat";
  {
    const std::vector<uint8_t> wrapped = DataFileOf(foreign);
    WriteFile(dataFile, wrapped.data(), wrapped.size());
  }
  GpBitmapPtr picture;
  std::u16string note;
  LoadDataFile(dataFile.string(), picture, note);
  uint32_t width = 0;
  uint32_t height = 0;
  if (picture == nullptr || GdipGetImageWidth(picture.get(), &width) != GpStatus::Ok) {
    std::printf("{\"index\": %zu, \"source\": \"%s\", \"error\": \"no picture\"}\n", index,
                source.c_str());
    return;
  }
  GdipGetImageHeight(picture.get(), &height);
  bool failed = false;
  const double foreignSeconds = BestSeconds(
      [&] {
        GpBitmapPtr decoded;
        return Decode(foreign, decoded);
      },
      failed);
  std::vector<uint8_t> ours;
  const double encodeSeconds =
      BestSeconds([&] { return Encode(picture.get(), pngClass, ours); }, failed);
  const double ownSeconds = BestSeconds(
      [&] {
        GpBitmapPtr decoded;
        return Decode(ours, decoded);
      },
      failed);
  const std::vector<uint8_t> pixels = PixelsOf(picture.get());
  GpBitmapPtr back;
  const bool exact = !failed && Decode(ours, back) && PixelsOf(back.get()) == pixels;

  // The data file of our PNG, saved and loaded as the program does it.
  const double saveSeconds = BestSeconds(
      [&] { return SaveDataFile(dataFile.string(), picture.get(), kNote) > 0; }, failed);
  const double loadSeconds = BestSeconds(
      [&] {
        GpBitmapPtr loaded;
        std::u16string text;
        LoadDataFile(dataFile.string(), loaded, text);
        return loaded != nullptr;
      },
      failed);

  const std::string stem = std::to_string(index);
  WriteFile(folder / (stem + "-ours.png"), ours.data(), ours.size());
  WriteFile(folder / (stem + ".bgra"), pixels.data(), pixels.size());
  std::printf(
      "{\"index\": %zu, \"width\": %u, \"height\": %u, \"foreign_bytes\": %zu, "
      "\"png_bytes\": %zu, \"exact\": %s, \"failed\": %s, \"decode_foreign\": %.9f, "
      "\"encode\": %.9f, \"decode_own\": %.9f, \"save\": %.9f, \"load\": %.9f}\n",
      index, width, height, foreign.size(), ours.size(), exact ? "true" : "false",
      failed ? "true" : "false", foreignSeconds, encodeSeconds, ownSeconds, saveSeconds,
      loadSeconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--min-seconds=")) {
      gMinSeconds = std::atof(argv[i] + 14);
    } else if (argument.starts_with("--repeats=")) {
      gRepeats = std::max(1, std::atoi(argv[i] + 10));
    } else if (argument.starts_with("--one-band-level=")) {
      gTuned = true;
      gSettings.WholeStream.Level = std::atoi(argv[i] + 17);
    } else if (argument.starts_with("--one-band-entropy")) {
      gTuned = true;
      gSettings.WholeStream.Filter = TPngFilter::Entropy;
    } else if (argument.starts_with("--one-band-bytes=")) {
      gTuned = true;
      gSettings.WholeStream.MaxBytes = static_cast<size_t>(std::atoll(argv[i] + 17));
    } else {
      positional.emplace_back(argument);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: %s LIST FOLDER [--min-seconds=S] [--repeats=N]\n", argv[0]);
    return 2;
  }
  try {
    const TGdiplusSession session;
    if (session.Status() != GpStatus::Ok) {
      std::fprintf(stderr, "cannot start the picture operations\n");
      return 1;
    }
    CLSID pngClass;
    if (FindEncoderClassId(u"image/png", pngClass) < 0) return 1;
    const std::filesystem::path folder = positional[1];
    std::filesystem::create_directories(folder / "work");
    std::ifstream list(positional[0]);
    size_t index = 0;
    for (std::string source; std::getline(list, source); ++index) {
      if (!source.empty()) TimeOne(index, source, folder, pngClass);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
