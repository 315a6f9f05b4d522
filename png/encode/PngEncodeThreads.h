#pragma once
// The second stage of a PNG save on several threads: workers that run the trials and
// compress the parts, handing the finished parts to the writer in order.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "png/PngError.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncodePlan.h"
#include "png/encode/PngPartCompressor.h"
#include "system/WorkerThread.h"

// Runs the trials and compresses the parts on worker threads and hands the parts over in
// order. The trials go first, in order. Then, of the parts whose band's trial is decided,
// a worker takes the one that the trial's time says will take longest: on 15 threads the
// parts of a band of sand or of a band that libdeflate compresses in one run took up to
// four times as long as others, and taken in order they were the last to finish. The
// other bands' parts fill the time beside them.
class TBandPipeline {
 public:
  TBandPipeline(const TPngPixels& image, const TPngCompression& compression, int memLevel,
                const TPictureCut& cut, std::vector<TBandTrial>& trials, unsigned threads);
  TBandPipeline(const TBandPipeline&) = delete;
  TBandPipeline& operator=(const TBandPipeline&) = delete;
  // The workers are joined as FWorkers goes, before anything they use.
  ~TBandPipeline() { Stop(); }

  bool Started() const { return !FWorkers.empty(); }

  // The next part's chunk in order (empty for a part compressed with an earlier one), or
  // null with status set when the work failed. The chunk stays valid until Release.
  TPartChunk* Next(int part, TPngError& status);

  void Release(int part);

 private:
  static constexpr int kNone = -1;

  // The part to take next, or kNone while none may be taken. Called under FLock.
  int PickPart() const;

  void Work();

  // Work's loop, apart so that Work maps a lack of memory the one way: the failure that
  // ends it early, or TPngError::None.
  TPngError TakeTasks();

  void Stop() noexcept;

  void Fail(TPngError status);

  const TPngPixels& FImage;
  const TPngCompression& FCompression;
  const int FMemLevel;
  const TPictureCut& FCut;
  std::vector<TBandTrial>& FTrials;  // by band; read by the parts once decided
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TPartChunk> FChunks;  // by part
  // Buffers of written parts, for the parts taken next: a buffer's pages, once touched,
  // stay in use (a fresh buffer a part gave an 18 Mpx photograph's save 4 MiB more).
  std::vector<TChunkBuffer> FSpareBuffers;
  std::vector<bool> FTaken;  // by part
  std::vector<bool> FReady;  // by part
  const int FAhead;
  int FNextTrial = 0;
  int FLowestUntaken = 0;
  int FWritten = 0;  // the parts the writer is done with
  bool FAbort = false;
  TPngError FFailure = TPngError::DeflateFailed;
  std::vector<TWorkerThread> FWorkers;  // last, so that it is joined first
};
