// picnote_bench_job JOB FILES...: runs one command of the window once and prints, as one
// JSON line, its time and the peak memory it needed.
//
//   new BMP           the new-picture command on BMP
//   save BMP DAT      the new-picture command on BMP (not measured), then the save
//                     command; its file is moved to DAT
//   load DAT          the load command on DAT
//   display DAT RAW   the load command on DAT (not measured), then the drawing into the
//                     200 x 200 white picture area, whose BGRX bytes go to RAW
//
// The kernel's peak resident size is reset just before the measured work (writing 5 to
// /proc/self/clear_refs), so the peak is that of the work alone. The picture a save or a
// display starts from is counted in, as the command holds it: work = peak over the
// memory in use before the command began, picture included.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/WindowCommands.h"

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
    // The window works in a folder beside the first file, on the same disk.
    const std::filesystem::path first = std::filesystem::absolute(argv[2]);
    const std::filesystem::path second = argc > 3 ? argv[3] : "";
    TWindowCommands window(first.parent_path());
    if (job == "new" || job == "save") window.UseBmp(first);
    if (job == "load" || job == "display") window.UseDataFile(first);
    const long baseKiB = ResidentKiB().Current;
    int64_t pngBytes = -1;
    if (job == "save") window.NewPicture();
    if (job == "display") window.Load();
    const long beforeKiB = ResidentKiB().Current;
    const int64_t heldBytes = window.Picture() ? PictureBytes(window.Picture()) : 0;

    const bool reset = ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    if (job == "new") window.NewPicture();
    if (job == "save") window.Save();
    if (job == "load") window.Load();
    if (job == "display") window.Display();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const long peakKiB = ResidentKiB().Peak;

    if (job == "save") pngBytes = window.KeepSaved(second) - kBenchNoteBlockBytes;
    if (job == "display") {
      std::ofstream raw(second, std::ios::binary | std::ios::trunc);
      const TBitmap* shown = window.Shown();
      for (int y = 0; shown != nullptr && y < shown->Height(); ++y) {
        raw.write(reinterpret_cast<const char*>(shown->ScanLine(y)), shown->Width() * 4);
      }
    }
    const long workKiB = peakKiB - beforeKiB + static_cast<long>(heldBytes / 1024);
    std::printf(
        "{\"job\": \"%s\", \"seconds\": %.4f, \"base_kib\": %ld, \"before_kib\": %ld, "
        "\"peak_kib\": %ld, \"work_kib\": %ld, \"picture_bytes\": %lld, \"png_bytes\": %lld, "
        "\"peak_reset\": %s}\n",
        argv[1], took.count(), baseKiB, beforeKiB, peakKiB, workKiB,
        static_cast<long long>(window.Picture() ? PictureBytes(window.Picture()) : 0),
        static_cast<long long>(pngBytes), reset ? "true" : "false");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
