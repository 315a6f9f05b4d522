#include "png/decode/PngWavefrontUnfilter.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "png/decode/PngRowGroupUnfilter.h"
#include "png/decode/PngRowUnfilter.h"
#include "system/ParallelRanges.h"
#include "system/Progress.h"
#include "system/SpeedPolicy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kGivenUp = std::numeric_limits<uint32_t>::max();

struct TRowProgress {
  std::atomic<uint32_t> Done{0};   // pixels unfiltered so far, kGivenUp once its thread stopped
  std::atomic<int> Processor{-1};  // where its thread last ran, as far as known
};

// A thread waits for the next piece of the row above by spinning: that piece is normally
// a microsecond or so away. When the row's thread runs on this very processor (a busy
// machine's scheduler may put it there, though it starts elsewhere) spinning would only hold it up,
// and when it has been held up longer (put off its processor, a fresh huge page to clear) a sleep
// costs less: the wait then sleeps until that row is done, so that only a row's last piece wakes a
// sleeper. Some 100 us, at 25 ns a pause. With a niced busy loop on one of two cores, Aqua's decode
// took as long with a tenth of the spins; without the look at the processor its median
// was 0.17 s rather than 31 ms.
constexpr int kSpinsBeforeSleep = 4000;

class TWavefront {
 public:
  TWavefront(const uint8_t* rows, size_t channels, size_t width, size_t height, uint8_t* picture,
             int threads)
      : FRows(rows),
        FRowBytes(1 + channels * width),
        FRgba(channels == 4),
        FWidth(width),
        FHeight(height),
        FPicture(picture),
        FPiece(kPngUnfilterPiecePixels),
        FProgress(std::make_unique<TRowProgress[]>(height)),
        FCopies(FRowBytes * static_cast<size_t>(threads)),
        FZeros(width * 4) {}

  // The rows to be done on one thread: each the next row not yet taken, so that a thread
  // that never starts holds up nothing. False once the work stopped.
  bool Run(int part) noexcept {
    uint8_t* filtered = FCopies.data() + FRowBytes * static_cast<size_t>(part);
    for (;;) {
      const size_t y = FNextRow.fetch_add(1, std::memory_order_relaxed);
      if (y >= FHeight) return !FStopped.load(std::memory_order_relaxed);
      if (FStopped.load(std::memory_order_relaxed) || ProgressCancelled()) return GiveUp(y);
      ProgressAdvance(1);
      // Each row is copied out whole before any of its pixels are written, since they
      // overlap it; the rows above were copied before the row above published a piece.
      std::memcpy(filtered, FRows + y * FRowBytes, FRowBytes);
      uint8_t* out = FPicture + y * FWidth * 4;
      const uint8_t* above = y > 0 ? out - FWidth * 4 : FZeros.data();
      TRowProgress& progress = FProgress[y];
      progress.Processor.store(sched_getcpu(), std::memory_order_relaxed);
      for (size_t begin = 0; begin < FWidth; begin += FPiece) {
        const size_t end = std::min(FWidth, begin + FPiece);
        // Even a row that does not refer to the one above waits for it: its pixels
        // overlap that row's filtered bytes until they are copied out.
        if (y > 0 && !WaitFor(FProgress[y - 1], end)) return GiveUp(y);
        if (FRgba) {
          UnfilterRgbaPieceToBgra(filtered[0], filtered + 1, above, out, begin, end);
        } else {
          UnfilterRgbPieceToBgra(filtered[0], filtered + 1, above, out, begin, end);
        }
        if (end < FWidth) {
          progress.Done.store(static_cast<uint32_t>(end), std::memory_order_release);
        } else {
          // Ordered before notify_all's look for sleepers, which a release store is not.
          progress.Done.store(static_cast<uint32_t>(end), std::memory_order_seq_cst);
          progress.Done.notify_all();
        }
      }
    }
  }

 private:
  static bool WaitFor(TRowProgress& row, size_t pixels) noexcept {
    uint32_t seen = row.Done.load(std::memory_order_acquire);
    if (seen >= pixels) return seen != kGivenUp;
    const int processor = sched_getcpu();
    for (int spins = 0; seen < pixels && spins < kSpinsBeforeSleep &&
                        row.Processor.load(std::memory_order_relaxed) != processor;
         ++spins) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      seen = row.Done.load(std::memory_order_acquire);
    }
    while (seen < pixels) {
      row.Done.wait(seen, std::memory_order_acquire);
      seen = row.Done.load(std::memory_order_acquire);
    }
    return seen != kGivenUp;
  }

  // Stops the work: the thread of the row below, waiting for this one, stops in turn.
  bool GiveUp(size_t y) noexcept {
    FStopped.store(true, std::memory_order_relaxed);
    FProgress[y].Done.store(kGivenUp, std::memory_order_seq_cst);
    FProgress[y].Done.notify_all();
    return false;
  }

  const uint8_t* const FRows;
  const size_t FRowBytes;
  const bool FRgba;
  const size_t FWidth;
  const size_t FHeight;
  uint8_t* const FPicture;
  const size_t FPiece;
  std::unique_ptr<TRowProgress[]> FProgress;
  std::vector<uint8_t> FCopies;  // each thread's copy of its row
  std::vector<uint8_t> FZeros;   // the row above the first
  std::atomic<size_t> FNextRow{0};
  std::atomic<bool> FStopped{false};
};

// All the rows on the calling thread, RGBA rows four at a time where their filters make
// that pay (PngRowGroupUnfilter.h): a 256 x 256 icon of ours, its rows mostly Paeth,
// decoded in 0.17 ms rather than 0.29, a 48 x 48 one in 12 us rather than 15. Each row, or
// group of rows, is copied out before its pixels are written over it.
bool UnfilterAlone(const uint8_t* rows, size_t channels, size_t width, size_t height,
                   uint8_t* picture) {
  const size_t rowBytes = 1 + channels * width;
  std::vector<uint8_t> copies(kPngRowGroupRows * rowBytes + kPngRowCopiesSlack);
  const std::vector<uint8_t> zeros(width * 4);  // the row above the first
  for (size_t y = 0; y < height;) {
    if (ProgressCancelled()) return false;
    uint8_t filters[kPngRowGroupRows];
    size_t count = 1;
    if (channels == 4 && height - y >= kPngRowGroupRows) {
      for (size_t k = 0; k < kPngRowGroupRows; ++k) filters[k] = rows[(y + k) * rowBytes];
      if (PngRowGroupPays(filters)) count = kPngRowGroupRows;
    }
    ProgressAdvance(static_cast<int64_t>(count));
    uint8_t* out = picture + y * width * 4;
    uint8_t* filtered = PngRowCopiesFor(copies.data(), out);
    std::memcpy(filtered, rows + y * rowBytes, count * rowBytes);
    const uint8_t* above = y > 0 ? out - width * 4 : zeros.data();
    if (count == kPngRowGroupRows) {
      uint8_t* outRows[kPngRowGroupRows];
      for (size_t k = 0; k < kPngRowGroupRows; ++k) outRows[k] = out + k * width * 4;
      UnfilterRgbaRowGroupToBgra(filters, filtered + 1, rowBytes, above, outRows, width);
    } else if (channels == 4) {
      UnfilterRgbaRowToBgra(filtered[0], filtered + 1, above, out, width);
    } else {
      UnfilterRgbRowToBgra(filtered[0], filtered + 1, above, out, width);
    }
    y += count;
  }
  return true;
}

}  // namespace

bool UnfilterRowsToBgra(const uint8_t* rows, size_t channels, size_t width, size_t height,
                        uint8_t* picture, int threads) {
  threads =
      static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, height));
  if (threads == 1) return UnfilterAlone(rows, channels, width, height, picture);
  TWavefront wavefront(rows, channels, width, height, picture, threads);
  std::atomic<bool> finished{true};
  RunInRanges(
      threads, 1,
      [&](int first, int end) {
        for (int part = first; part < end; ++part) {
          if (!wavefront.Run(part)) finished.store(false, std::memory_order_relaxed);
        }
      },
      threads);
  return finished.load(std::memory_order_relaxed);
}

int UnfilterThreadsFor(size_t width, size_t height) {
  const size_t pixels = width * height;
  if (pixels < kMinimumPngUnfilterThreadPixels) return 1;
  const size_t byPixels = pixels / kMinimumPngUnfilterThreadPixels;
  return static_cast<int>(
      std::min<size_t>(byPixels, static_cast<size_t>(ThreadsFor(kMaxPngUnfilterThreads))));
}
