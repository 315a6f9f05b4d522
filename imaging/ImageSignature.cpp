#include "imaging/ImageSignature.h"

#include "imaging/BmpDecoder.h"
#include "png/PngFormat.h"

static_assert(kImageSignatureBytes >= sizeof kPngSignature);

// The formats that the general decoder (Decode.cpp) tells apart.
bool HasImageSignature(std::span<const uint8_t> bytes) noexcept {
  return HasPngSignature(bytes) || HasBmpSignature(bytes);
}
