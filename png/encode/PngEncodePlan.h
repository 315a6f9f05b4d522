#pragma once
// The first stage of a PNG save: the plan. It chooses how the picture is compressed,
// cuts it into bands and the bands into parts, and sets the threads; nothing after it
// changes the bytes of the file (see docs/png.md for the stages and the band index).
//
// The picture is cut into bands of whole rows. Each band is filtered and compressed on its
// own, its first row filtered without the row above and its deflate data starting with an
// empty window, so that bands concatenate into one valid zlib stream whose Adler-32 is
// combined from the bands' and a reader can inflate and unfilter bands side by side. A
// band may be compressed in parts side by side; each part becomes one IDAT chunk, CRC
// included, so the writer only copies finished chunks to the sink in order.

#include <cstddef>
#include <vector>

#include "png/PngPixels.h"
#include "png/encode/PngEncoderSettings.h"

// How a band's rows are compressed: by the compression's own way (a trial on the band
// picks zlib or libdeflate when it has one), or, for a band in parts, by the way a trial
// on the band picked before its parts.
enum class TPartWay { ByCompression, Zlib, Libdeflate };

// The trials of the bands in parts come first among a save's tasks, two a band: zlib's,
// then libdeflate's.
struct TTrialTask {
  int Band = 0;
  TPartWay Way = TPartWay::Zlib;
};
constexpr TTrialTask TrialTask(int task) {
  return {task / 2, task % 2 == 0 ? TPartWay::Zlib : TPartWay::Libdeflate};
}

// Rows compressed together into one IDAT chunk. A band's first part starts afresh; a
// later part's first row refers to the row above, and its zlib data may refer to the
// band's filtered bytes before it, so that a band costs what one stream would and yet is
// compressed on several threads.
struct TPicturePart {
  int FirstRow = 0;
  int EndRow = 0;
  int BandFirstRow = 0;
  int Band = 0;
  int InBand = 0;  // the part's place among the band's parts
  bool StartsBand() const { return InBand == 0; }
};

// The work of a save: first, for bands in parts under a trial, the two trials of each
// band, then the parts in order. The cut does not depend on the trials, so that a band's
// parts may start as soon as its own trial is done: a band that libdeflate wins, which
// takes no dictionary, has its parts compressed in runs of FreshRunParts, each run by
// its first part, the others left empty.
struct TPictureCut {
  size_t RowBytes = 1;  // a filtered row: its filter byte and pixels
  int BandRows = 1;
  int BandCount = 1;
  int PartRows = 1;
  int MostPartRows = 1;  // of a part, or of a run of parts compressed together
  int FreshRunParts = 1;
  bool Tried = false;
  std::vector<TPicturePart> Parts;
  int PartCount() const { return static_cast<int>(Parts.size()); }
  int TrialCount() const { return Tried ? 2 * BandCount : 0; }
  int TaskCount() const { return TrialCount() + PartCount(); }

  // The end of the rows that a part compresses: its own, or in a band that libdeflate
  // won its run's; its first row for a part of a run after the first, which is empty.
  int CompressedEndRow(int index, TPartWay way) const {
    const TPicturePart& part = Parts[static_cast<size_t>(index)];
    if (way != TPartWay::Libdeflate) return part.EndRow;
    if (part.InBand % FreshRunParts != 0) return part.FirstRow;
    int endRow = part.EndRow;
    for (size_t next = static_cast<size_t>(index) + 1;
         next < Parts.size() && Parts[next].Band == part.Band &&
         Parts[next].InBand % FreshRunParts != 0;
         ++next) {
      endRow = Parts[next].EndRow;
    }
    return endRow;
  }
};

struct TPngEncodePlan {
  TPngCompression Compression;
  TPictureCut Cut;
  unsigned Threads = 1;  // at least 1, at most one per task
};

// Throws std::bad_alloc.
TPngEncodePlan PlanPngEncode(const TPngPixels& image, const TPngChoiceSettings& choice,
                             const TPngThreadSettings& threads);
