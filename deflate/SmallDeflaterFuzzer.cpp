// Compresses each input (its first kSmallDeflateMaxBytes) with the small inputs'
// deflater, once with a deflater kept across inputs and once with a fresh one, and stops
// the run unless both streams are the same, fit the bound and inflate through zlib to the
// input exactly.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "deflate/DeflateOwners.h"
#include "deflate/SmallDeflater.h"

namespace {

bool InflatesTo(std::span<const uint8_t> stream, std::span<const uint8_t> input) {
  TZlibInflateStream inflater;
  if (inflater.Init(MAX_WBITS) != Z_OK) std::abort();
  std::vector<uint8_t> out(input.size() + 1);
  inflater->next_in = const_cast<Bytef*>(stream.data());
  inflater->avail_in = static_cast<uInt>(stream.size());
  inflater->next_out = out.data();
  inflater->avail_out = static_cast<uInt>(out.size());
  const int status = inflate(inflater.Get(), Z_FINISH);
  const size_t produced = out.size() - inflater->avail_out;
  const bool whole = inflater->avail_in == 0;
  return status == Z_STREAM_END && whole && produced == input.size() &&
         (input.empty() || std::memcmp(out.data(), input.data(), input.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSmallDeflater kept;
  const std::span<const uint8_t> input(data, std::min(size, kSmallDeflateMaxBytes));
  const size_t bound = TSmallDeflater::Bound(input.size());
  std::vector<uint8_t> stream(bound);
  const size_t length = kept.Compress(input, stream);
  if (length == 0 || length > bound) std::abort();
  stream.resize(length);
  if (!InflatesTo(stream, input)) std::abort();
  TSmallDeflater fresh;
  std::vector<uint8_t> again(bound);
  if (fresh.Compress(input, again) != length ||
      !std::equal(stream.begin(), stream.end(), again.begin())) {
    std::abort();
  }
  return 0;
}
