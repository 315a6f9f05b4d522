#include "imaging/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "framework/PrefaultAhead.h"
#include "imaging/Image.h"
#include "imaging/PngSurvey.h"

namespace {

// How far ahead of the rows decoded so far the picture's pages are faulted in: enough
// that the decoder seldom waits for a fresh page, little enough that a file whose data
// fails after a few rows costs no more.
constexpr size_t kPrefaultLead = size_t{32} << 20;

struct TPngSource {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
  uint32_t Height;
};

// What ReadPngRows's setjmp sees when the reader leaves libpng after the last row.
constexpr int kRowsComplete = 2;

bool RowsComplete(png_structp png, const TPngSource& source) {
  // After the last row libpng sets the pass past the seventh (interlaced) or the row
  // number to the height.
  return png_get_current_pass_number(png) >= 7 || png_get_current_row_number(png) >= source.Height;
}

void ReadFromSource(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
  // Once the last row is out libpng inflates whatever compressed data is left, only to
  // check it: a stream holding a gigabyte of zeros after an 8 x 8 picture would keep the
  // window busy for seconds. The survey has checked every CRC, and errors in the stream
  // past the rows are mere warnings to libpng, so nothing read from here on can change
  // the picture.
  if (RowsComplete(png, *source)) png_longjmp(png, kRowsComplete);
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

// libpng hands out R,G,B,A; the picture holds B,G,R,A. Swapped two pixels at a time while
// the row is fresh in the cache, rather than by libpng's transform one pixel at a time or
// by a pass over the whole picture afterwards.
void SwapRedAndBlue(uint8_t* row, size_t width) {
  for (size_t i = 0; i + 2 <= width; i += 2) {
    uint64_t pair;
    std::memcpy(&pair, row + 4 * i, 8);
    constexpr uint64_t kKeep = 0xFF00FF00FF00FF00u;
    constexpr uint64_t kLow = 0x000000FF000000FFu;
    pair = (pair & kKeep) | ((pair >> 16) & kLow) | ((pair & kLow) << 16);
    std::memcpy(row + 4 * i, &pair, 8);
  }
  if (width % 2 != 0) std::swap(row[4 * width - 4], row[4 * width - 2]);
}

// Where the decoding has got to in the picture, for the pages faulted in ahead of it.
struct TRowProgress {
  png_bytepp Rows;
  size_t Width;
  TPrefaultAhead* Prefault;
};

void FinishRow(const TRowProgress* progress, uint32_t y) {
  SwapRedAndBlue(progress->Rows[y], progress->Width);
}

// Everything between setjmp and the last libpng call lives here, in a frame that holds no
// object with a destructor, because libpng leaves it by longjmp on any error and after
// the last row. progress->Rows must point to survey.Height rows of 4 * survey.Width bytes.
bool ReadPngRows(png_structp png, png_infop info, TPngSource* source, const TPngSurvey* survey,
                 const TRowProgress* progress) {
  if (const int jumped = setjmp(png_jmpbuf(png)); jumped != 0) {
    // Every row is in place and all but the last one finished.
    if (jumped != kRowsComplete) return false;
    FinishRow(progress, survey->Height - 1);
    return true;
  }
  png_set_read_fn(png, source, ReadFromSource);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  // The survey has checked the CRC of every critical chunk.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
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
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{survey->Width} * 4 ||
      png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8) {
    return false;
  }
  // As png_read_image, each row finished once the last pass has been through it.
  for (int pass = 0; pass < passes; ++pass) {
    const bool lastPass = pass == passes - 1;
    for (uint32_t y = 0; y < survey->Height; ++y) {
      png_read_row(png, progress->Rows[y], nullptr);
      if (progress->Prefault != nullptr)
        progress->Prefault->Reached((size_t{y} + 1) * progress->Width * 4);
      if (lastPass) FinishRow(progress, y);
    }
  }
  return true;
}

GpStatus Decode(std::span<const uint8_t> bytes, GpImage& image) {
  TPngSurvey survey;
  const GpStatus surveyStatus = SurveyPng(bytes, survey);
  if (surveyStatus != GpStatus::Ok) return surveyStatus;

  TPngReader reader;
  if (!reader.Ready()) return GpStatus::OutOfMemory;
  // Fresh zero pages: nothing of the picture costs memory before its rows arrive.
  const GpStatus allocateStatus =
      image.Allocate(static_cast<int>(survey.Width), static_cast<int>(survey.Height));
  if (allocateStatus != GpStatus::Ok) return allocateStatus;
  std::vector<png_bytep> rows(survey.Height);
  for (uint32_t y = 0; y < survey.Height; ++y) rows[y] = image.Row(static_cast<int>(y));

  TPngSource source{bytes.data(), bytes.size(), 0, survey.Height};
  bool decoded = false;
  {
    TPrefaultAhead prefault(image.Row(0), image.Bytes(), kPrefaultLead);
    const TRowProgress progress{rows.data(), survey.Width, &prefault};
    decoded = ReadPngRows(reader.Png(), reader.Info(), &source, &survey, &progress);
  }
  if (!decoded) {
    image.Discard();
    return GpStatus::GenericError;
  }
  return GpStatus::Ok;
}

}  // namespace

GpStatus DecodePng(std::span<const uint8_t> bytes, GpImage& image) noexcept {
  try {
    return Decode(bytes, image);
  } catch (const std::bad_alloc&) {
    image.Discard();
    return GpStatus::OutOfMemory;
  }
}
