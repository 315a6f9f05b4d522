#pragma once
// A long operation's progress and its Cancel, shared between the thread that runs the
// operation and the window's thread, which shows the fraction done and asks to cancel.
//
// The operation's thread makes its TProgress current (TProgressScope); the codecs and
// streams below it then report through the free functions, which do nothing on a thread
// without one, so that the picture operations keep their signatures. RunInRanges and
// RunWorkQueue make the caller's progress current on their threads as well.
//
// Cancel points stop the work as a failure of the operation's own kind (a codec's error,
// a short read) or throw ECancelled; the one who cancelled knows such a failure for the
// cancel it asked for (TProgress::Cancelled).

#include <atomic>
#include <cstdint>
#include <exception>

// File reads and writes of a long operation go in pieces of this many bytes, with a cancel
// point between them: 4 MiB move in a few milliseconds to the page cache, and in well under
// 100 ms to a disk that writes 50 MB/s, for no measurable cost against one call.
inline constexpr int64_t kCancellableTransferBytes = int64_t{4} << 20;

class TProgress {
 public:
  TProgress() = default;
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // From any thread; the work stops at its next cancel point.
  void Cancel() noexcept { FCancelled.store(true, std::memory_order_relaxed); }
  bool Cancelled() const noexcept { return FCancelled.load(std::memory_order_relaxed); }

  // The fraction of the whole done, 0 to 1, from any thread.
  double Fraction() const noexcept;

  // The steps from now on fill the fraction from .. to of the whole, reporting in units
  // of their own (SetStageUnits), none at first.
  void BeginStage(double from, double to) noexcept;
  void SetStageUnits(int64_t units) noexcept;
  // From any thread of the operation.
  void Advance(int64_t units) noexcept;

 private:
  std::atomic<bool> FCancelled{false};
  std::atomic<double> FFrom{0};
  std::atomic<double> FTo{0};
  std::atomic<int64_t> FUnits{0};
  std::atomic<int64_t> FDone{0};
};

// Makes progress (which may be null: none) the calling thread's for the object's lifetime.
class TProgressScope {
 public:
  explicit TProgressScope(TProgress* progress) noexcept;
  ~TProgressScope();
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TProgress* FPrevious;
};

// The calling thread's progress, or null.
TProgress* CurrentProgress() noexcept;

// The current progress's, each a no-op (false) on a thread without one.
bool ProgressCancelled() noexcept;
void ProgressStage(double from, double to) noexcept;
void ProgressUnits(int64_t units) noexcept;
void ProgressAdvance(int64_t units) noexcept;

// What a cancelled operation throws where it may throw.
class ECancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// Throws ECancelled when the current progress was cancelled.
void ThrowIfCancelled();
