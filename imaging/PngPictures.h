#pragma once
// Pictures saved and loaded as PNG, through the PNG codec (png/).

#include <cstdint>
#include <span>

#include "imaging/GdiPlus.h"
#include "png/encode/PngEncoderSettings.h"

// The picture holds an image (GdipSaveImageToStream checks). Win32Error when the stream
// does not take every byte, OutOfMemory when working memory runs out; throws what the
// stream throws.
GpStatus SavePng(const GpImage& image, IStream& stream, const TPngEncoderSettings& settings);

// Any valid PNG (png/PngDecoder.h). On failure the picture holds no image: GenericError
// for a damaged or truncated file, ValueOverflow beyond the size limits, OutOfMemory.
GpStatus LoadPng(std::span<const uint8_t> bytes, GpImage& image) noexcept;
