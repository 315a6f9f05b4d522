#include "imaging/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "framework/LargeBuffer.h"
#include "framework/ParallelRanges.h"
#include "imaging/Image.h"
#include "imaging/PngBandDecoder.h"
#include "imaging/PngSurvey.h"

namespace {

struct TPngSource {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
};

void ReadFromSource(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
  if (count > source->Size - source->Position) png_error(png, "file cut short");
  std::memcpy(out, source->Data + source->Position, count);
  source->Position += count;
}

// libpng reports an error by calling this and never returns to the caller.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Chunks that change nothing in the pixels we hand out; skipping them spares their
// decompression and memory.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
    "pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = 17;

class TPngReader {
 public:
  TPngReader() {
    FPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (FPng != nullptr) FInfo = png_create_info_struct(FPng);
  }
  ~TPngReader() { png_destroy_read_struct(&FPng, FInfo != nullptr ? &FInfo : nullptr, nullptr); }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  bool Ready() const { return FPng != nullptr && FInfo != nullptr; }
  png_structp Png() const { return FPng; }
  png_infop Info() const { return FInfo; }

 private:
  png_structp FPng = nullptr;
  png_infop FInfo = nullptr;
};

// libpng hands out R,G,B,A; the picture holds B,G,R,A. Swapped here in bands of rows side
// by side rather than by libpng's transform, one pixel at a time on the decoding thread.
void SwapRedAndBlue(GpImage& image) {
  constexpr size_t kMinimumBandBytes = size_t{1} << 20;
  constexpr int kMaxThreads = 6;            // bound by memory beyond that
  const size_t words = image.Stride() / 8;  // two pixels each
  const bool oddWidth = image.Width() % 2 != 0;
  RunInRanges(
      image.Height(), static_cast<int>(std::max<size_t>(1, kMinimumBandBytes / image.Stride())),
      [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
          uint8_t* row = image.Row(y);
          for (size_t i = 0; i < words; ++i) {
            uint64_t pair;
            std::memcpy(&pair, row + 8 * i, 8);
            constexpr uint64_t kKeep = 0xFF00FF00FF00FF00u;
            constexpr uint64_t kLow = 0x000000FF000000FFu;
            pair = (pair & kKeep) | ((pair >> 16) & kLow) | ((pair & kLow) << 16);
            std::memcpy(row + 8 * i, &pair, 8);
          }
          if (oddWidth) std::swap(row[image.Stride() - 4], row[image.Stride() - 2]);
        }
      },
      kMaxThreads);
}

// Everything between setjmp and the last libpng call lives here, in a frame that holds no
// object with a destructor, because libpng leaves it by longjmp on any error. rows must
// point to survey.Height rows of 4 * survey.Width bytes.
bool ReadPngRows(png_structp png, png_infop info, TPngSource* source, const TPngSurvey* survey,
                 png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadFromSource);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != survey->Width ||
      png_get_image_height(png, info) != survey->Height) {
    return false;
  }

  const png_byte colorType = png_get_color_type(png, info);
  const bool hasTransparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (hasTransparencyChunk) png_set_tRNS_to_alpha(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparencyChunk) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{survey->Width} * 4 ||
      png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8) {
    return false;
  }
  png_read_image(png, rows);
  return true;
}

GpStatus Decode(std::span<const uint8_t> bytes, GpImage& image) {
  TPngSurvey survey;
  const GpStatus surveyStatus = SurveyPng(bytes, survey);
  if (surveyStatus != GpStatus::Ok) return surveyStatus;

  TPngReader reader;
  if (!reader.Ready()) return GpStatus::OutOfMemory;
  const GpStatus allocateStatus =
      image.Allocate(static_cast<int>(survey.Width), static_cast<int>(survey.Height));
  if (allocateStatus != GpStatus::Ok) return allocateStatus;
  std::vector<png_bytep> rows(survey.Height);
  for (uint32_t y = 0; y < survey.Height; ++y) rows[y] = image.Row(static_cast<int>(y));

  TPngSource source{bytes.data(), bytes.size(), 0};
  bool decoded = false;
  {
    // The picture's pages are faulted in on another processor while libpng fills them,
    // far ahead of it, instead of one at a time on the decoding thread.
    const TPrefaultInBackground prefault(image.Row(0), image.Bytes());
    decoded = ReadPngRows(reader.Png(), reader.Info(), &source, &survey, rows.data());
  }
  if (!decoded) {
    image.Discard();
    return GpStatus::GenericError;
  }
  SwapRedAndBlue(image);
  return GpStatus::Ok;
}

}  // namespace

GpStatus DecodePng(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  if (DecodeBandedPng(bytes, image)) return GpStatus::Ok;
  return DecodePngWithLibpng(bytes, image);
}

GpStatus DecodePngWithLibpng(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  try {
    return Decode(bytes, image);
  } catch (const std::bad_alloc&) {
    image.Discard();
    return GpStatus::OutOfMemory;
  }
}
