/*
 * Compresses a picture's parts on worker threads while one writer takes them in order. Workers
 * claim the trials first, then the parts; the writer calls Next and then Release for parts 0, 1, 2
 * and so on, and each Release lets workers go further ahead. One mutex guards the claims, flags
 * and spare buffers, while compression runs outside it. A worker's failure sets FAbort, which ends
 * the other workers and reaches the writer through Next.
 */
#include "png/encode/PngEncodeThreads.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "system/OutOfMemory.h"

TBandPipeline::TBandPipeline(const TPngPixels& image, const TPngCompression& compression,
                             int memLevel, const TPictureCut& cut, std::vector<TBandTrial>& trials,
                             unsigned threads)
    : FImage(image),
      FCompression(compression),
      FMemLevel(memLevel),
      FCut(cut),
      FTrials(trials),
      FChunks(static_cast<size_t>(cut.PartCount())),
      FTaken(static_cast<size_t>(cut.PartCount()), false),
      FReady(static_cast<size_t>(cut.PartCount()), false),
      FAhead(static_cast<int>(threads) +
             (cut.Tried ? kPngPartsAheadLongestFirst : kPngPartsAheadInOrder)) {
  try {
    FWorkers.reserve(threads);
    // Workers run from here on, so the fields they read must already be initialised.
    for (unsigned i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for still finish the work.
  } catch (...) {
    // The workers already started are joined as FWorkers goes: they must stop first.
    Stop();
    throw;
  }
}

TPartChunk* TBandPipeline::Next(int part, TPngError& status) {
  std::unique_lock guard(FLock);
  FChanged.wait(guard, [&] { return FAbort || FReady[static_cast<size_t>(part)]; });
  // A part finished before an abort is still handed over; only an unfinished one yields FFailure.
  if (!FReady[static_cast<size_t>(part)]) {
    status = FFailure;
    return nullptr;
  }
  TPartChunk& chunk = FChunks[static_cast<size_t>(part)];
  status = chunk.Status;
  return status == TPngError::None ? &chunk : nullptr;
}

void TBandPipeline::Release(int part) {
  {
    const std::lock_guard guard(FLock);
    TChunkBuffer& bytes = FChunks[static_cast<size_t>(part)].Bytes;
    if (bytes.Size() > 0) FSpareBuffers.push_back(std::move(bytes));
    FWritten = part + 1;
  }
  FChanged.notify_all();
}

int TBandPipeline::PickPart() const {
  // The window starts at the part the writer waits for, so that part can be taken even when later
  // ones are not. On 15 threads in order FAhead is 17: with none written, parts 0 to 16 are open.
  const int end = std::min(FCut.PartCount(), FWritten + FAhead);
  int first = kNone;
  int longest = kNone;
  double longestSeconds = -1;
  for (int part = FLowestUntaken; part < end; ++part) {
    if (FTaken[static_cast<size_t>(part)]) continue;
    if (first == kNone) first = part;
    if (!FCut.Tried) break;
    const TPicturePart& piece = FCut.Parts[static_cast<size_t>(part)];
    const TBandTrial& trial = FTrials[static_cast<size_t>(piece.Band)];
    if (trial.Done < 2) continue;
    size_t rawBytes = FCut.RowBytes *
                      static_cast<size_t>(FCut.CompressedEndRow(part, trial.Way) - piece.FirstRow);
    if (piece.StartsBand() && trial.Way != TPartWay::ByCompression) {
      // The min keeps the unsigned difference from wrapping below zero.
      rawBytes -= std::min(rawBytes, trial.RawBytes);
    }
    const double seconds = trial.SecondsPerRawByte() * static_cast<double>(rawBytes);
    // Ties go to the lower part, and the start at -1 lets an estimate of zero seconds win.
    if (seconds > longestSeconds) {
      longest = part;
      longestSeconds = seconds;
    }
  }
  // Until a band's trial is decided, its parts wait in order.
  return longest != kNone ? longest : first;
}

void TBandPipeline::Work() {
  try {
    const TPngError failure = OnOutOfMemory(TPngError::OutOfMemory, [this] { return TakeTasks(); });
    if (failure != TPngError::None) Fail(failure);
  } catch (...) {
    // Nothing else is thrown today; one that were would end the program on this thread.
    Fail(TPngError::DeflateFailed);
  }
}

TPngError TBandPipeline::TakeTasks() {
  TBandCompressor compressor(FImage, FCompression, FMemLevel, FCut);
  const TPngError initStatus = compressor.Init();
  if (initStatus != TPngError::None) return initStatus;
  const int trials = FCut.TrialCount();
  for (;;) {
    int trialTask = kNone;
    int part = kNone;
    {
      std::unique_lock guard(FLock);
      // The predicate picks the part itself, under the lock, so the pick still holds when the wait
      // returns. A worker that finds none sleeps until the window moves, and leaves once all are
      // taken.
      FChanged.wait(guard, [&] {
        if (FAbort || FNextTrial < trials) return true;
        part = PickPart();
        return part != kNone || FLowestUntaken >= FCut.PartCount();
      });
      if (FAbort) return TPngError::None;
      if (FNextTrial < trials) {
        trialTask = FNextTrial++;
      } else if (part == kNone) {
        return TPngError::None;
      } else {
        FTaken[static_cast<size_t>(part)] = true;
        if (!FSpareBuffers.empty()) {
          FChunks[static_cast<size_t>(part)].Bytes = std::move(FSpareBuffers.back());
          FSpareBuffers.pop_back();
        }
        // Longest first leaves gaps: with 0, 1 and 3 taken this stays at 2, and taking 2 moves it
        // to 4.
        while (FLowestUntaken < FCut.PartCount() && FTaken[static_cast<size_t>(FLowestUntaken)]) {
          ++FLowestUntaken;
        }
      }
    }
    if (trialTask != kNone) {
      const TTrialTask task = TrialTask(trialTask);
      TBandTrial& trial = FTrials[static_cast<size_t>(task.Band)];
      const auto start = std::chrono::steady_clock::now();
      compressor.Try(task, trial);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      {
        const std::lock_guard guard(FLock);
        trial.Seconds(task.Way) = took.count();
        // Two workers may run a band's two ways at once; the second to finish decides.
        if (++trial.Done == 2) trial.Decide(FCompression.TrialZlibMargin);
      }
      FChanged.notify_all();
      continue;
    }
    const TBandTrial* trial = nullptr;
    if (FCut.Tried) {
      // The band's trials were taken before any part, so they are under way.
      const size_t band = static_cast<size_t>(FCut.Parts[static_cast<size_t>(part)].Band);
      std::unique_lock guard(FLock);
      FChanged.wait(guard, [&] { return FAbort || FTrials[band].Done == 2; });
      if (FAbort) return TPngError::None;
      trial = &FTrials[band];
    }
    TPartChunk& chunk = FChunks[static_cast<size_t>(part)];
    // Only the worker that took the part touches its chunk until FReady is set, so no lock is
    // held. A failed status does not abort here: the writer finds it in Next.
    chunk.Status = compressor.Compress(part, trial, chunk);
    {
      const std::lock_guard guard(FLock);
      FReady[static_cast<size_t>(part)] = true;
    }
    // Writer and workers share one condition, so notify_one could wake a thread that cannot go on.
    FChanged.notify_all();
  }
}

void TBandPipeline::Stop() noexcept {
  {
    const std::lock_guard guard(FLock);
    // A compression under way is not interrupted, so joining the workers waits for it.
    FAbort = true;
  }
  FChanged.notify_all();
}

void TBandPipeline::Fail(TPngError status) {
  {
    const std::lock_guard guard(FLock);
    // The first failure is kept; later ones, and any after Stop, change nothing.
    if (!FAbort) FFailure = status;
    FAbort = true;
  }
  FChanged.notify_all();
}
