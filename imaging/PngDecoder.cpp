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

// Spreads the pixels of one row of an interlaced pass over a picture row, swapping red
// and blue on the way.
void ScatterSwapped(const uint8_t* from, uint8_t* to, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + 4 * size_t{i}, 4);
    pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    std::memcpy(to + 4 * size_t{i} * step, &pixel, 4);
  }
}

// Where the pixels of a pass lie in the picture: first column and row, and the steps.
struct TPass {
  uint32_t X0;
  uint32_t Y0;
  uint32_t Dx;
  uint32_t Dy;
};
constexpr TPass kWholePicture[1] = {{0, 0, 1, 1}};
constexpr TPass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t PassExtent(uint32_t size, uint32_t first, uint32_t step) {
  return size > first ? (size - first + step - 1) / step : 0;
}

// Where the rows libpng hands out go. The passes of an interlaced file are taken one by
// one and spread over the picture here: libpng's own interlace handling widens every
// row of every pass to the whole width and merges it into the picture, seven times over
// the picture's memory.
struct TRowSink {
  GpImage* Image;
  uint8_t* PassRow;  // 4 * width bytes, for the passes that are not whole rows
  const TPass* Passes;
  int PassCount;
  int LastPass;  // the last pass with pixels, and its last row
  uint32_t LastRow;
  TPrefaultAhead* Prefault;
};

png_bytep RowTarget(const TRowSink* sink, const TPass& pass, uint32_t r) {
  return pass.Dx == 1 ? sink->Image->Row(static_cast<int>(pass.Y0 + r * pass.Dy)) : sink->PassRow;
}

void FinishRow(const TRowSink* sink, const TPass& pass, uint32_t r) {
  const auto y = static_cast<int>(pass.Y0 + r * pass.Dy);
  const auto width = static_cast<uint32_t>(sink->Image->Width());
  uint8_t* row = sink->Image->Row(y);
  if (pass.Dx == 1) {
    SwapRedAndBlue(row, width);
  } else {
    ScatterSwapped(sink->PassRow, row + 4 * size_t{pass.X0}, PassExtent(width, pass.X0, pass.Dx),
                   pass.Dx);
  }
  sink->Prefault->Reached((static_cast<size_t>(y) + 1) * sink->Image->Stride());
}

// Everything between setjmp and the last libpng call lives here, in a frame that holds no
// object with a destructor, because libpng leaves it by longjmp on any error and after
// the last row.
bool ReadPngRows(png_structp png, png_infop info, TPngSource* source, const TPngSurvey* survey,
                 const TRowSink* sink) {
  if (const int jumped = setjmp(png_jmpbuf(png)); jumped != 0) {
    // Every row is out and all but the last one finished.
    if (jumped != kRowsComplete) return false;
    FinishRow(sink, sink->Passes[sink->LastPass], sink->LastRow);
    return true;
  }
  png_set_read_fn(png, source, ReadFromSource);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  // The survey has checked the CRC of every critical chunk.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != survey->Width ||
      png_get_image_height(png, info) != survey->Height ||
      (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) != (survey->Interlace != 0)) {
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
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{survey->Width} * 4 ||
      png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8) {
    return false;
  }
  // libpng skips a pass without columns; one without rows has nothing to read.
  for (int p = 0; p < sink->PassCount; ++p) {
    const TPass& pass = sink->Passes[p];
    if (PassExtent(survey->Width, pass.X0, pass.Dx) == 0) continue;
    const uint32_t height = PassExtent(survey->Height, pass.Y0, pass.Dy);
    for (uint32_t r = 0; r < height; ++r) {
      png_read_row(png, RowTarget(sink, pass, r), nullptr);
      FinishRow(sink, pass, r);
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
  const bool interlaced = survey.Interlace != 0;
  TRowSink sink{&image, nullptr, interlaced ? kAdam7 : kWholePicture, interlaced ? 7 : 1, 0,
                0,      nullptr};
  for (int p = 0; p < sink.PassCount; ++p) {
    const TPass& pass = sink.Passes[p];
    const uint32_t height = PassExtent(survey.Height, pass.Y0, pass.Dy);
    if (PassExtent(survey.Width, pass.X0, pass.Dx) > 0 && height > 0) {
      sink.LastPass = p;
      sink.LastRow = height - 1;
    }
  }
  std::vector<uint8_t> passRow(interlaced ? image.Stride() : 0);
  sink.PassRow = passRow.data();

  TPngSource source{bytes.data(), bytes.size(), 0, survey.Height};
  bool decoded = false;
  {
    TPrefaultAhead prefault(image.Row(0), image.Bytes(), kPrefaultLead);
    sink.Prefault = &prefault;
    decoded = ReadPngRows(reader.Png(), reader.Info(), &source, &survey, &sink);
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
