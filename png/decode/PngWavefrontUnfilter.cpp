#include "png/decode/PngWavefrontUnfilter.h"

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
// machine's scheduler may put it there, though it starts elsewhere) spinning would only
// hold it up, and when it has been held up longer (put off its processor, a fresh huge
// page to clear) a sleep costs less: the wait then sleeps until that row is done, so that
// only a row's last piece wakes a sleeper. Some 100 us, at 25 ns a pause. With a niced
// busy loop on one of two cores, Aqua's decode took as long with a tenth of the spins;
// without the look at the processor its median was 0.17 s rather than 31 ms.
constexpr int kSpinsBeforeSleep = 4000;

class TWavefront {
 public:
  TWavefront(const uint8_t* rows, size_t channels, size_t width, size_t height, uint8_t* picture,
             int threads)
      : FRows(rows),
        FRowBytes(1 + channels * width),
        FRgba(channels == 4),
        FWidth(width),
        FPicture(picture),
        FPiece(threads > 1 ? kPngUnfilterPiecePixels : width),
        FShared(threads > 1),
        FProgress(FShared ? std::make_unique<TRowProgress[]>(height) : nullptr),
        FCopyBytes(FRowBytes * kPngRowGroupRows + kPngRowCopiesSlack),
        FCopies(FCopyBytes * static_cast<size_t>(threads)),
        FZeros(width * 4) {
    // Four rows go side by side where their filters make that pay, else a row alone; the
    // next four are looked at from the row after.
    FStarts.reserve(height / kPngRowGroupRows * 2 + 2);
    for (size_t y = 0; y < height;) {
      FStarts.push_back(static_cast<uint32_t>(y));
      uint8_t filters[kPngRowGroupRows] = {};
      for (size_t k = 0; k < kPngRowGroupRows && y + k < height; ++k) {
        filters[k] = rows[(y + k) * FRowBytes];
      }
      y += height - y >= kPngRowGroupRows && PngRowGroupPays(filters) ? kPngRowGroupRows : 1;
    }
    FStarts.push_back(static_cast<uint32_t>(height));
  }

  // The rows to be done on one thread: each time the next group of rows not yet taken,
  // so that a thread that never starts holds up nothing. False once the work stopped.
  bool Run(int part) noexcept {
    uint8_t* copies = FCopies.data() + FCopyBytes * static_cast<size_t>(part);
    for (;;) {
      const size_t group = FNextGroup.fetch_add(1, std::memory_order_relaxed);
      if (group + 1 >= FStarts.size()) return !FStopped.load(std::memory_order_relaxed);
      const size_t y = FStarts[group];
      const size_t rows = FStarts[group + 1] - y;
      if (FStopped.load(std::memory_order_relaxed) || ProgressCancelled()) return GiveUp(y, rows);
      ProgressAdvance(static_cast<int64_t>(rows));
      // The rows are copied out whole before any of their pixels are written, since they
      // overlap them; the rows above were copied before the row above published a piece.
      uint8_t* filtered = PngRowCopiesFor(copies, Out(y));
      std::memcpy(filtered, FRows + y * FRowBytes, rows * FRowBytes);
      if (FShared)
        FProgress[y + rows - 1].Processor.store(sched_getcpu(), std::memory_order_relaxed);
      if (rows == kPngRowGroupRows ? !RunGroup(y, filtered) : !RunRows(y, rows, filtered)) {
        return GiveUp(y, rows);
      }
    }
  }

 private:
  uint8_t* Out(size_t y) const { return FPicture + y * FWidth * 4; }
  const uint8_t* Above(size_t y) const { return y > 0 ? Out(y - 1) : FZeros.data(); }

  // Rows side by side, each a pixel behind the one above (PngRowGroupUnfilter.h), and the
  // group a piece behind the row above it.
  bool RunGroup(size_t y, const uint8_t* filtered) noexcept {
    uint8_t filters[kPngRowGroupRows];
    uint8_t* out[kPngRowGroupRows];
    for (size_t k = 0; k < kPngRowGroupRows; ++k) {
      filters[k] = filtered[k * FRowBytes];
      out[k] = Out(y + k);
    }
    const auto unfilter = FRgba ? UnfilterRgbaRowGroupPieceToBgra : UnfilterRgbRowGroupPieceToBgra;
    constexpr size_t kLast = kPngRowGroupRows - 1;
    for (size_t begin = 0; begin < FWidth; begin += FPiece) {
      const size_t end = std::min(FWidth, begin + FPiece);
      // Even rows that do not refer to the one above wait for it: their pixels overlap
      // its filtered bytes until they are copied out.
      if (!WaitForRow(y, end)) return false;
      unfilter(filters, filtered + 1, FRowBytes, Above(y), out, FWidth, begin, end);
      if (end == FWidth || end > kLast) {
        Publish(y + kLast, end == FWidth ? FWidth : end - kLast);
      }
    }
    return true;
  }

  // The last rows, fewer than a group, one after another.
  bool RunRows(size_t y, size_t rows, const uint8_t* filtered) noexcept {
    for (size_t r = y; r < y + rows; ++r, filtered += FRowBytes) {
      for (size_t begin = 0; begin < FWidth; begin += FPiece) {
        const size_t end = std::min(FWidth, begin + FPiece);
        if (!WaitForRow(r, end)) return false;
        if (FRgba) {
          UnfilterRgbaPieceToBgra(filtered[0], filtered + 1, Above(r), Out(r), begin, end);
        } else {
          UnfilterRgbPieceToBgra(filtered[0], filtered + 1, Above(r), Out(r), begin, end);
        }
        Publish(r, end);
      }
    }
    return true;
  }

  // Row y's pixels up to pixels are done; on one thread nobody waits for them.
  void Publish(size_t y, size_t pixels) const noexcept {
    if (!FShared) return;
    TRowProgress& row = FProgress[y];
    if (pixels < FWidth) {
      row.Done.store(static_cast<uint32_t>(pixels), std::memory_order_release);
    } else {
      // Ordered before notify_all's look for sleepers, which a release store is not.
      row.Done.store(static_cast<uint32_t>(pixels), std::memory_order_seq_cst);
      row.Done.notify_all();
    }
  }

  // Waits for the row above row y to be done up to pixels; false once its thread stopped.
  bool WaitForRow(size_t y, size_t pixels) const noexcept {
    return y == 0 || !FShared || WaitFor(FProgress[y - 1], pixels);
  }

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

  // Stops the work: the thread of the rows below, waiting for these, stops in turn.
  bool GiveUp(size_t y, size_t rows) noexcept {
    FStopped.store(true, std::memory_order_relaxed);
    for (size_t r = y; FShared && r < y + rows; ++r) {
      FProgress[r].Done.store(kGivenUp, std::memory_order_seq_cst);
      FProgress[r].Done.notify_all();
    }
    return false;
  }

  const uint8_t* const FRows;
  const size_t FRowBytes;
  const bool FRgba;
  const size_t FWidth;
  uint8_t* const FPicture;
  const size_t FPiece;
  const bool FShared;                         // more than one thread
  std::unique_ptr<TRowProgress[]> FProgress;  // each row's, when shared
  const size_t FCopyBytes;
  std::vector<uint8_t> FCopies;   // each thread's copy of its rows
  std::vector<uint8_t> FZeros;    // the row above the first
  std::vector<uint32_t> FStarts;  // each group's first row, then the height
  std::atomic<size_t> FNextGroup{0};
  std::atomic<bool> FStopped{false};
};

}  // namespace

bool UnfilterRowsToBgra(const uint8_t* rows, size_t channels, size_t width, size_t height,
                        uint8_t* picture, int threads) {
  const size_t groups = (height + kPngRowGroupRows - 1) / kPngRowGroupRows;
  threads =
      static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, groups));
  TWavefront wavefront(rows, channels, width, height, picture, threads);
  if (threads == 1) return wavefront.Run(0);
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

int UnfilterThreadsFor(const uint8_t* rows, size_t channels, size_t width, size_t height) {
  // Picoseconds a pixel on one thread that a second one can take, by filter type, None to
  // Paeth. RGBA rows of None, Sub and Up go 16 bytes at a time or along a chain of adds,
  // bound by memory: Gulp's 1920 x 1200 rows of Sub and Up took no less on two threads.
  // RGB rows go a pixel at a time whatever their filter; Average and Paeth side by side.
  constexpr int64_t kRgbaCost[] = {0, 0, 0, 1800, 1400};
  constexpr int64_t kRgbCost[] = {800, 1500, 900, 2000, 1600};
  const int64_t* cost = channels == 4 ? kRgbaCost : kRgbCost;
  const size_t rowBytes = 1 + channels * width;
  int64_t picoseconds = 0;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t filter = rows[y * rowBytes];
    picoseconds += filter <= 4 ? cost[filter] * static_cast<int64_t>(width) : 0;
  }
  // One thread, and one more for each so much work.
  const int64_t more = picoseconds / (kMinimumPngUnfilterThreadMicroseconds * 1000000);
  if (more == 0) return 1;
  return static_cast<int>(std::min<int64_t>(1 + more, ThreadsFor(kMaxPngUnfilterThreads)));
}
