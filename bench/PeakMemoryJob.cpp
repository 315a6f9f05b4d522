// picnote_bench_job JOB FILES...: runs the work of one command once and prints, as one
// JSON line, its time and the peak memory it needed.
//
//   new BMP           read BMP, make the picture (import rule)
//   save BMP DAT      make the picture from BMP (not measured), then save it to DAT
//   load DAT          load the picture from DAT
//   display DAT RAW   load the picture from DAT (not measured), then draw it into the
//                     200 x 200 white surface, whose BGRX bytes go to RAW
//
// The kernel's peak resident size is reset just before the measured work (writing 5 to
// /proc/self/clear_refs), so the peak is that of the work alone. The picture a save or a
// display starts from is counted in, as the command holds it: work = peak over the
// memory in use before the command began, picture included.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "bench/CommandWork.h"

namespace {

struct TResidentKiB {
  long Current = -1;  // VmRSS
  long Peak = -1;     // VmHWM
};

// Both values from one read of the status file, so that they describe the same moment.
TResidentKiB ResidentKiB() {
  TResidentKiB resident;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) resident.Current = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) resident.Peak = std::stol(line.substr(6));
  }
  return resident;
}

bool ResetPeak() {
  const long peakBefore = ResidentKiB().Peak;
  {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    if (!clearRefs) return false;
  }
  const TResidentKiB after = ResidentKiB();
  return after.Peak < peakBefore || after.Peak <= after.Current + 1024;
}

int64_t PictureBytes(GpBitmap* picture) {
  uint32_t width = 0;
  uint32_t height = 0;
  GdipGetImageWidth(picture, &width);
  GdipGetImageHeight(picture, &height);
  return static_cast<int64_t>(width) * height * 4;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s new BMP | save BMP DAT | load DAT | display DAT RAW\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string_view job = argv[1];
  if ((job == "save" || job == "display") && argc < 4) return Usage(argv[0]);
  if (job != "new" && job != "save" && job != "load" && job != "display") return Usage(argv[0]);

  try {
    TGdiplusSession session;
    const long baseKiB = ResidentKiB().Current;
    GpBitmapPtr picture;
    TBitmap surface;
    int64_t pngBytes = -1;
    if (job == "save") picture = NewImageWork(argv[2]);
    if (job == "display") picture = LoadWork(argv[2]);
    const long beforeKiB = ResidentKiB().Current;
    const int64_t heldBytes = picture ? PictureBytes(picture.get()) : 0;

    const bool reset = ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    if (job == "new") picture = NewImageWork(argv[2]);
    if (job == "save") pngBytes = SaveWork(argv[3], picture.get()) - (4 + 16 + 4);
    if (job == "load") picture = LoadWork(argv[2]);
    if (job == "display") DisplayWork(picture.get(), surface);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const long peakKiB = ResidentKiB().Peak;

    if (job == "display") {
      std::ofstream raw(argv[3], std::ios::binary | std::ios::trunc);
      for (int y = 0; y < surface.Height(); ++y) {
        raw.write(reinterpret_cast<const char*>(surface.ScanLine(y)), surface.Width() * 4);
      }
    }
    const long workKiB = peakKiB - beforeKiB + static_cast<long>(heldBytes / 1024);
    std::printf(
        "{\"job\": \"%s\", \"seconds\": %.4f, \"base_kib\": %ld, \"before_kib\": %ld, "
        "\"peak_kib\": %ld, \"work_kib\": %ld, \"picture_bytes\": %lld, \"png_bytes\": %lld, "
        "\"peak_reset\": %s}\n",
        argv[1], took.count(), baseKiB, beforeKiB, peakKiB, workKiB,
        static_cast<long long>(picture ? PictureBytes(picture.get()) : 0),
        static_cast<long long>(pngBytes), reset ? "true" : "false");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
