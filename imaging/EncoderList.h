#pragma once
// The built-in encoders: their entries in the encoder list and the routine behind each
// class id.

#include <span>

#include "imaging/GdiPlus.h"

using EncodeFunction = GpStatus (*)(const GpImage& image, IStream& stream);

extern const CLSID kPngEncoderClassId;
extern const CLSID kBmpEncoderClassId;

// The list the encoder queries report: the built-in encoders, or the list a
// TEncoderListOverride put in their place.
std::span<const ImageCodecInfo> ReportedEncoders() noexcept;

// The built-in encoder with the class id, or null. Not affected by an override.
EncodeFunction EncoderFor(const CLSID& classId) noexcept;

// While alive, the encoder queries report the given list instead of the built-in one, so
// that lookups can be tried on lists with duplicates or none at all. For tests.
class TEncoderListOverride {
 public:
  explicit TEncoderListOverride(std::span<const ImageCodecInfo> encoders);
  ~TEncoderListOverride();
  TEncoderListOverride(const TEncoderListOverride&) = delete;
  TEncoderListOverride& operator=(const TEncoderListOverride&) = delete;

 private:
  std::span<const ImageCodecInfo> FPrevious;
};
