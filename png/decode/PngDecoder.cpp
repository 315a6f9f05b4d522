#include "png/decode/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "png/PngPixels.h"
#include "png/decode/PngBandDecoder.h"
#include "png/decode/PngHollowFileCheck.h"
#include "png/decode/PngRowSink.h"
#include "png/decode/PngSurvey.h"
#include "png/decode/PngWholeStreamDecoder.h"
#include "system/Limits.h"
#include "system/OutOfMemory.h"
#include "system/PrefaultAhead.h"
#include "system/Progress.h"
#include "system/SpeedPolicy.h"

namespace {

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

// A table from the byte libpng unpacks a palette index or gray sample to, to the pixel,
// as libpng's own expansion would give it.
void FillLookup(png_structp png, png_infop info, TRowSink* sink) {
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p transparent = nullptr;
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    png_get_tRNS(png, info, &alpha, &alphaCount, &transparent);
  }
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    for (int i = 0; i < 256; ++i) {
      // libpng keeps 256 entries, black past the file's own.
      const png_color color = i < count ? palette[i] : png_color{0, 0, 0};
      const png_byte opacity = alpha != nullptr && i < alphaCount ? alpha[i] : 255;
      sink->Lookup[i] = BgraPixel(color.red, color.green, color.blue, opacity);
    }
    return;
  }
  const int top = (1 << png_get_bit_depth(png, info)) - 1;
  // libpng compares only the low bits of a transparent gray wider than the depth.
  const int clear = transparent != nullptr ? (transparent->gray & top) : -1;
  for (int value = 0; value < 256; ++value) {
    const auto level = static_cast<uint8_t>(value <= top ? value * 255 / top : 0);
    sink->Lookup[value] = BgraPixel(level, level, level, value == clear ? 0 : 255);
  }
}

// Everything between setjmp and the last libpng call lives here, in a frame that holds no
// object with a destructor, because libpng leaves it by longjmp on any error and after
// the last row.
bool ReadPngRows(png_structp png, png_infop info, TPngSource* source, const TPngSurvey* survey,
                 TRowSink* sink) {
  if (const int jumped = setjmp(png_jmpbuf(png)); jumped != 0) {
    // Every row is out and all but the last one finished.
    if (jumped != kRowsComplete) return false;
    FinishRow(*sink, sink->Passes[sink->LastPass], sink->LastRow);
    return true;
  }
  png_set_read_fn(png, source, ReadFromSource);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  // The survey has checked the CRC of every critical chunk.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
  // The pieces the stream check expects libpng to read the stream in.
  png_set_compression_buffer_size(png, kLibpngIdatPieceBytes);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != survey->Width ||
      png_get_image_height(png, info) != survey->Height ||
      (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) != (survey->Interlace != 0)) {
    return false;
  }

  if (sink->LookedUp) {
    // Each index or sample unpacked to a byte and looked up in a table, rather than
    // expanded by libpng to R,G,B,A in up to four steps over every row.
    png_set_packing(png);
    FillLookup(png, info, sink);
  } else {
    const png_byte colorType = png_get_color_type(png, info);
    const bool hasTransparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTransparencyChunk) png_set_tRNS_to_alpha(png);
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparencyChunk) {
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  png_read_update_info(png, info);
  const int channels = sink->LookedUp ? 1 : 4;
  if (png_get_rowbytes(png, info) != size_t{survey->Width} * static_cast<size_t>(channels) ||
      png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != 8) {
    return false;
  }
  // libpng skips a pass without columns; one without rows has nothing to read.
  ProgressUnits(int64_t{survey->Height} * sink->PassCount);
  for (int p = 0; p < sink->PassCount; ++p) {
    const TPngPass& pass = sink->Passes[p];
    const bool noColumns = PngPassExtent(survey->Width, pass.X0, pass.Dx) == 0;
    const uint32_t height = noColumns ? 0 : PngPassExtent(survey->Height, pass.Y0, pass.Dy);
    // Each pass counts as the picture's height in rows.
    ProgressAdvance(int64_t{survey->Height} - height);
    if (noColumns) continue;
    for (uint32_t r = 0; r < height; ++r) {
      // A cancelled decode stops between rows, as a damaged file.
      if (ProgressCancelled()) return false;
      ProgressAdvance(1);
      png_read_row(png, RowTarget(*sink, pass, r), nullptr);
      FinishRow(*sink, pass, r);
    }
  }
  return true;
}

// wholeStream: the whole-stream fast path may take the file.
TPngError Decode(std::span<const uint8_t> bytes, TPngRaster& image, bool wholeStream) {
  TPngSurvey survey;
  const TPngError surveyStatus = SurveyPng(bytes, survey);
  if (surveyStatus != TPngError::None) return surveyStatus;
  // A file whose stream fails within the rows would otherwise cost every row decoded
  // before the failure.
  if (PictureNeedsHollowFileCheck(survey.Width, survey.Height, bytes.size()) &&
      !IdatRunFillsRows(bytes, survey.FirstIdatOffset,
                        {survey.RowRuns.data(), survey.RowRunCount})) {
    return TPngError::Malformed;
  }
  if (wholeStream && DecodeWholeStreamPng(bytes, survey, image)) return TPngError::None;

  TPngReader reader;
  if (!reader.Ready()) return TPngError::OutOfMemory;
  // Fresh zero pages: nothing of the picture costs memory before its rows arrive.
  const TPngError allocateStatus =
      image.Allocate(static_cast<int>(survey.Width), static_cast<int>(survey.Height));
  if (allocateStatus != TPngError::None) return allocateStatus;
  TRowSink sink;
  sink.Image = &image;
  SetPasses(sink, survey.Interlace != 0);
  sink.LookedUp = survey.ColorType == PNG_COLOR_TYPE_PALETTE ||
                  (survey.ColorType == PNG_COLOR_TYPE_GRAY && survey.BitDepth <= 8);
  std::vector<uint8_t> passRow(sink.LookedUp || sink.PassCount > 1 ? image.Stride() : 0);
  sink.PassRow = passRow.data();

  TPngSource source{bytes.data(), bytes.size(), 0, survey.Height};
  bool decoded = false;
  {
    TPrefaultAhead prefault(image.Row(0), image.Bytes(), kPngPrefaultLead);
    sink.Prefault = &prefault;
    decoded = ReadPngRows(reader.Png(), reader.Info(), &source, &survey, &sink);
  }
  if (!decoded) {
    image.Discard();
    return TPngError::Malformed;
  }
  return TPngError::None;
}

}  // namespace

TPngError DecodePng(std::span<const uint8_t> bytes, TPngRaster& image) noexcept {
  if (DecodeBandedPng(bytes, image)) return TPngError::None;
  // A cancelled banded decode is not done again the slow way.
  if (ProgressCancelled()) return TPngError::Malformed;
  const TPngError error =
      OnOutOfMemory(TPngError::OutOfMemory, [&] { return Decode(bytes, image, true); });
  if (error == TPngError::OutOfMemory) image.Discard();
  return error;
}

TPngError DecodePngWithLibpng(std::span<const uint8_t> bytes, TPngRaster& image) noexcept {
  const TPngError error =
      OnOutOfMemory(TPngError::OutOfMemory, [&] { return Decode(bytes, image, false); });
  if (error == TPngError::OutOfMemory) image.Discard();
  return error;
}
