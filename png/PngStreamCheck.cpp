#include "png/PngStreamCheck.h"

#include <zlib.h>

#include <algorithm>

#include "png/PngChunkWalk.h"
#include "png/PngFormat.h"
#include "system/ByteReader.h"
#include "system/Limits.h"

namespace {

// What decoding holds beside the picture: libpng's rows and zlib's window, or the fast
// path's chunk list and each thread's inflate state and rows. A picture that fails on its
// last row costs all of it on top, so it is counted before the picture is let through
// unchecked.
constexpr int64_t kDecodeWorkingSetBytes = int64_t{8} << 20;

// Large enough that inflate's per-call cost vanishes, small enough for any thread's stack.
constexpr size_t kScratchBytes = 32768;

class TInflater {
 public:
  TInflater() {
    // 0: the window size the stream's header states, as libpng inflates it.
    FReady = inflateInit2(&FStream, 0) == Z_OK;
  }
  ~TInflater() {
    if (FReady) inflateEnd(&FStream);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  bool Ready() const { return FReady; }
  z_stream& Stream() { return FStream; }

 private:
  z_stream FStream{};
  bool FReady = false;
};

}  // namespace

bool PictureNeedsStreamCheck(uint32_t width, uint32_t height, size_t fileBytes) noexcept {
  const int64_t pictureBytes = int64_t{width} * int64_t{height} * 4;
  return pictureBytes + kDecodeWorkingSetBytes > HollowFileBudget(static_cast<int64_t>(fileBytes));
}

bool IdatRunFillsRows(std::span<const uint8_t> bytes, size_t idatOffset,
                      std::span<const TPngRowRun> rows) noexcept {
  uint64_t rawBytes = 0;
  for (const TPngRowRun& run : rows) rawBytes += run.RowBytes * run.Rows;
  TInflater inflater;
  // Without zlib's memory nothing can be told; libpng then decides as it always has.
  if (!inflater.Ready()) return true;
  z_stream& stream = inflater.Stream();
  TByteReader reader(bytes);
  if (!reader.TrySkip(idatOffset)) return false;
  uint8_t scratch[kScratchBytes];
  uint64_t produced = 0;
  // The next row's filter byte: where it lies in the rows, and its run and row there.
  uint64_t nextFilter = 0;
  size_t run = 0;
  uint64_t rowInRun = 0;
  while (produced < rawBytes) {
    if (stream.avail_in == 0) {
      uint32_t length = 0;
      uint32_t type = 0;
      std::span<const uint8_t> data;
      if (!TryReadBigEndian32(reader, length) || !TryReadBigEndian32(reader, type) ||
          type != PngChunkType("IDAT") || !reader.TryBytes(length, data) || !reader.TrySkip(4)) {
        return false;
      }
      stream.next_in = const_cast<Bytef*>(data.data());  // zlib never writes through it
      stream.avail_in = static_cast<uInt>(data.size());
      continue;
    }
    // Never more than the rows: what inflate says about the bytes after them is not
    // what decides here.
    const auto want = static_cast<uInt>(std::min<uint64_t>(kScratchBytes, rawBytes - produced));
    stream.next_out = scratch;
    stream.avail_out = want;
    const int status = inflate(&stream, Z_NO_FLUSH);
    const uint64_t end = produced + (want - stream.avail_out);
    // libpng refuses a row whose filter type it does not know, once it has decoded the
    // rows before it.
    while (run < rows.size() && nextFilter < end) {
      if (scratch[nextFilter - produced] > kPngLastFilterType) return false;
      nextFilter += rows[run].RowBytes;
      if (++rowInRun == rows[run].Rows) {
        rowInRun = 0;
        ++run;
      }
    }
    produced = end;
    if (status == Z_MEM_ERROR) return true;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  return produced == rawBytes;
}
