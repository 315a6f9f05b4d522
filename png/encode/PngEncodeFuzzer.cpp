// Encodes a picture made from each input and stops the run unless our decoder and
// libpng both read back its very pixels. The first byte gives the width; when the second
// is odd the rest are indices into as many colours as the third byte says, taken from the
// bytes after it, so that palettes of every depth are written; otherwise the rest are the
// pixels themselves.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png/decode/PngDecoder.h"
#include "png/encode/PngEncoder.h"

namespace {

std::vector<uint8_t> PixelsOf(const uint8_t* data, size_t size) {
  if (size < 3 || (data[1] & 1) == 0) return {data + 2, data + 2 + (size - 2) / 4 * 4};
  const size_t colours = size_t{data[2]} + 1;
  if (size < 3 + 4 * colours) return {};
  const uint8_t* palette = data + 3;
  std::vector<uint8_t> pixels;
  for (size_t i = 3 + 4 * colours; i < size; ++i) {
    const uint8_t* colour = palette + 4 * (data[i] % colours);
    pixels.insert(pixels.end(), colour, colour + 4);
  }
  return pixels;
}

bool Holds(const TPngRaster& raster, const std::vector<uint8_t>& pixels, int width, int height) {
  return raster.HasImage() && raster.Width() == width && raster.Height() == height &&
         std::memcmp(raster.Row(0), pixels.data(), pixels.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + data[0] % 64;
  std::vector<uint8_t> pixels = PixelsOf(data, size);
  const int height = static_cast<int>(pixels.size() / 4 / static_cast<size_t>(width));
  if (height == 0) return 0;
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  std::vector<uint8_t> file;
  TPngVectorSink sink(file);
  if (EncodePng(TPngPixels(pixels.data(), width, height), sink, kPngEncoderSettings) !=
      TPngError::None) {
    std::abort();
  }
  TPngRaster ours;
  TPngRaster libpng;
  if (DecodePng(file, ours) != TPngError::None || !Holds(ours, pixels, width, height) ||
      DecodePngWithLibpng(file, libpng) != TPngError::None ||
      !Holds(libpng, pixels, width, height)) {
    std::abort();
  }
  return 0;
}
