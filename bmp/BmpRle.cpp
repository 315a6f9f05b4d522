/*
 * Expands run-length data in one pass over byte pairs: a non-zero first byte repeats the second as
 * colour, a zero one makes the second an escape or a literal run length. The cursor (x, fileRow)
 * carries over from pair to pair, and each write first passes through target, which checks the
 * bounds and flips the bottom-up rows. Data that runs out ends decoding quietly with the pixels
 * set so far, whereas a run outside the picture throws.
 */
#include "bmp/BmpRle.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "bmp/BmpError.h"
#include "system/ByteReader.h"

namespace {

// Escape codes that follow a zero count.
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;

[[noreturn]] void Invalid() { throw EBmpError(TBmpError::Malformed); }

}  // namespace

void DecodeBmpRle(const TBmpHeader& header, const TBmpPalette& palette,
                  std::span<const uint8_t> data, uint32_t* pixels) {
  const bool fourBit = header.Encoding == TBmpEncoding::Rle4;
  const int64_t width = header.Width;
  const int64_t height = header.Height;
  const auto& colours = palette.Colours;
  TByteReader in(data);
  int64_t x = 0;
  int64_t fileRow = 0;  // counted from the bottom

  // The row to write count pixels into at x, once they are known to fit.
  const auto target = [&](int64_t count) {
    if (fileRow >= height || x + count > width) Invalid();
    return pixels + (height - 1 - fileRow) * width + x;
  };

  for (;;) {
    uint8_t count = 0;
    uint8_t value = 0;
    if (!in.TryU8(count) || !in.TryU8(value)) return;
    if (count > 0) {
      uint32_t* out = target(count);
      if (fourBit) {
        const uint32_t both[2] = {colours[value >> 4], colours[value & 0x0F]};
        // Each run starts with the high nibble, even at an odd x.
        for (int i = 0; i < count; ++i) out[i] = both[i & 1];
      } else {
        std::fill(out, out + count, colours[value]);
      }
      x += count;
      continue;
    }
    switch (value) {
      case kEndOfLine:
        x = 0;
        ++fileRow;
        break;
      case kEndOfBitmap:
        return;
      case kDelta: {
        uint8_t dx = 0;
        uint8_t dy = 0;
        if (!in.TryU8(dx) || !in.TryU8(dy)) return;
        x += dx;
        fileRow += dy;
        // Equality passes: a cursor just past the last column or row is legal until a run tries to
        // write there.
        if (x > width || fileRow > height) Invalid();
        break;
      }
      default: {  // an absolute run of value pixels, padded to a 16-bit boundary
        // Five 4-bit pixels take (5 + 1) / 2 = 3 bytes, and the skip below moves 4.
        const int64_t runBytes = fourBit ? (value + 1) / 2 : value;
        uint32_t* out = target(value);
        const std::span<const uint8_t> run = in.Rest().first(static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(runBytes), in.Remaining())));
        // A run cut short still yields the pixels its bytes hold.
        const int64_t supplied =
            fourBit ? std::min<int64_t>(value, static_cast<int64_t>(run.size()) * 2)
                    : static_cast<int64_t>(run.size());
        for (int64_t i = 0; i < supplied; ++i) {
          const uint8_t byte = fourBit ? run[i / 2] : run[i];
          const uint8_t index = fourBit ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte;
          out[i] = colours[index];
        }
        x += value;
        if (!in.TrySkip(static_cast<uint64_t>(runBytes + (runBytes & 1)))) return;
        break;
      }
    }
  }
}
