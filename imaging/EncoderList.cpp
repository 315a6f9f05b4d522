/*
 * Holds the list of encoders callers can query and maps a class id to the function that encodes. A
 * caller asks for the list's size, allocates, fetches the entries and passes a chosen class id to
 * the save. An override swaps only the reported list, so EncoderFor still resolves the same two
 * ids.
 */
#include "imaging/EncoderList.h"

#include "imaging/BmpEncoder.h"
#include "imaging/PngPictures.h"
#include "imaging/Startup.h"

// Class ids of our own making; only the MIME type lookup ever sees them.
const CLSID kPngEncoderClassId = {0x7069636E, 0x6F74, 0x0001, {0x89, 'P', 'N', 'G', 0, 0, 0, 1}};
const CLSID kBmpEncoderClassId = {0x7069636E, 0x6F74, 0x0002, {'B', 'M', 0, 0, 0, 0, 0, 1}};

namespace {

const GUID kPngFormatId = {0x7069636E, 0x6F74, 0x0101, {0x89, 'P', 'N', 'G', 0, 0, 0, 1}};
const GUID kBmpFormatId = {0x7069636E, 0x6F74, 0x0102, {'B', 'M', 0, 0, 0, 0, 0, 1}};

// Copies the ids above, so they must stay defined before it to be initialised first.
const ImageCodecInfo kBuiltInEncoders[] = {
    {kBmpEncoderClassId, kBmpFormatId, u"picnote BMP encoder", u"BMP", u"*.BMP;*.DIB",
     u"image/bmp"},
    {kPngEncoderClassId, kPngFormatId, u"picnote PNG encoder", u"PNG", u"*.PNG", u"image/png"},
};

std::span<const ImageCodecInfo> gReported = kBuiltInEncoders;

GpStatus EncodeDefaultPng(const GpImage& image, IStream& stream) {
  return SavePng(image, stream, kPngEncoderSettings);
}

}  // namespace

std::span<const ImageCodecInfo> ReportedEncoders() noexcept { return gReported; }

EncodeFunction EncoderFor(const CLSID& classId) noexcept {
  if (classId == kPngEncoderClassId) return EncodeDefaultPng;
  if (classId == kBmpEncoderClassId) return EncodeBmp;
  return nullptr;
}

// Overrides must end in the reverse order of their creation, as each puts back the list it found;
// the array behind the span must outlive the override.
TEncoderListOverride::TEncoderListOverride(std::span<const ImageCodecInfo> encoders)
    : FPrevious(gReported) {
  gReported = encoders;
}

TEncoderListOverride::~TEncoderListOverride() { gReported = FPrevious; }

GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (numEncoders == nullptr || size == nullptr) return GpStatus::InvalidParameter;
  *numEncoders = static_cast<uint32_t>(gReported.size());
  *size = static_cast<uint32_t>(gReported.size_bytes());
  return GpStatus::Ok;
}

GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size,
                              ImageCodecInfo* encoders) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  // The count must match exactly, while the buffer may be larger: for the two built-in entries,
  // numEncoders is 2 and size at least 2 * sizeof(ImageCodecInfo).
  if (encoders == nullptr || numEncoders != gReported.size()) return GpStatus::InvalidParameter;
  if (size < gReported.size_bytes()) return GpStatus::InsufficientBuffer;
  for (size_t i = 0; i < gReported.size(); ++i) encoders[i] = gReported[i];
  return GpStatus::Ok;
}
