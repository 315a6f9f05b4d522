// Finds the final block of each input taken as a raw deflate stream, and of the input
// compressed by libdeflate (at a level the first byte picks), and stops the run unless
// every block found is where zlib's inflate ends the stream, and the stream with that
// block reopened (its final bit cleared, an empty stored block after it, then an empty
// final block) inflates through zlib to the same bytes.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "deflate/DeflateFinalBlock.h"
#include "deflate/DeflateOwners.h"

namespace {

// The bytes a raw inflate makes of the stream up to its final block's end, and the
// bytes of the stream it took; nullopt when it does not reach that end.
std::optional<std::vector<uint8_t>> Inflated(std::span<const uint8_t> stream, size_t& taken) {
  TZlibInflateStream inflater;
  if (inflater.Init(-MAX_WBITS) != Z_OK) std::abort();
  std::vector<uint8_t> out;
  std::vector<uint8_t> scratch(size_t{1} << 16);
  inflater->next_in = const_cast<Bytef*>(stream.data());
  inflater->avail_in = static_cast<uInt>(stream.size());
  for (;;) {
    inflater->next_out = scratch.data();
    inflater->avail_out = static_cast<uInt>(scratch.size());
    const int status = inflate(inflater.Get(), Z_NO_FLUSH);
    out.insert(out.end(), scratch.data(), inflater->next_out);
    if (status == Z_STREAM_END) break;
    // Our streams never expand past this: a bomb is no answer either way.
    if (status != Z_OK || out.size() > (size_t{64} << 20)) return std::nullopt;
    if (inflater->avail_in == 0 && inflater->avail_out != 0) return std::nullopt;
  }
  taken = stream.size() - inflater->avail_in;
  return out;
}

void Check(std::span<const uint8_t> stream) {
  const std::optional<TDeflateFinalBlock> found = FindDeflateFinalBlock(stream);
  size_t taken = 0;
  const std::optional<std::vector<uint8_t>> whole = Inflated(stream, taken);
  if (!found) {
    // zlib ends no stream that the search does not: it refuses more (distances too far).
    if (whole) std::abort();
    return;
  }
  if (found->EndBit > stream.size() * 8 || found->HeaderBit >= found->EndBit) std::abort();
  if (!whole) return;
  if ((found->EndBit + 7) / 8 != taken) std::abort();
  std::vector<uint8_t> reopened(stream.begin(), stream.begin() + static_cast<long>(taken));
  reopened[found->HeaderBit / 8] &= static_cast<uint8_t>(~(1u << (found->HeaderBit % 8)));
  if (found->EndBit % 8 != 0) {
    reopened.back() &= static_cast<uint8_t>((1u << (found->EndBit % 8)) - 1);
  }
  // A stored block's header (3 bits, all zero) may spill into one more byte.
  if (found->EndBit % 8 == 0 || found->EndBit % 8 > 5) reopened.push_back(0);
  for (const uint8_t byte : {0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}) reopened.push_back(byte);
  size_t reopenedTaken = 0;
  const std::optional<std::vector<uint8_t>> again = Inflated(reopened, reopenedTaken);
  if (!again || *again != *whole || reopenedTaken != reopened.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  Check(input);
  if (size == 0) return 0;
  const TLibdeflateCompressor compressor = MakeLibdeflateCompressor(data[0] % 13);
  if (!compressor) std::abort();
  std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(compressor.get(), size - 1));
  stream.resize(libdeflate_deflate_compress(compressor.get(), data + 1, size - 1, stream.data(),
                                            stream.size()));
  if (stream.empty()) std::abort();
  Check(stream);
  return 0;
}
