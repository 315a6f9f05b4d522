/*
 * Turns a layout's samples into a PNG in memory through libpng, and reads PNG bytes back as RGBA
 * through libpng's simplified API. For writing, the samples are first packed into rows, then row
 * pointers go to libpng, whose output callback appends to the result vector. Failures give an
 * empty vector or false.
 */
#include "tests/support/TestPngFiles.h"

#include <cstring>
#include <stdexcept>

#include "png/PngFormat.h"

namespace {

void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

// Packs samples as the file stores them: several to a byte below 8 bits (first sample in
// the high bits), big-endian pairs at 16.
std::vector<std::vector<uint8_t>> PackRows(const TPngLayout& layout) {
  const size_t perRow = size_t{layout.Width} * PngChannels(layout.ColorType);
  // Rounded up to whole bytes: three samples of 2 bits are 6 bits and take one byte. The rows
  // start zeroed, which the OR below relies on.
  const size_t rowBytes = (perRow * layout.BitDepth + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(layout.Height, std::vector<uint8_t>(rowBytes));
  for (uint32_t y = 0; y < layout.Height; ++y) {
    for (size_t i = 0; i < perRow; ++i) {
      const uint16_t sample = layout.Samples[y * perRow + i];
      uint8_t* row = rows[y].data();
      if (layout.BitDepth == 16) {
        row[2 * i] = static_cast<uint8_t>(sample >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(sample);
      } else {
        const size_t bit = i * layout.BitDepth;
        // At depth 2 the second sample has bit 2, so it shifts by 8 - 2 - 2 = 4 and a 3 lands as
        // 0x30. A sample wider than the depth would spill into its neighbours.
        row[bit / 8] |= static_cast<uint8_t>(sample << (8 - layout.BitDepth - bit % 8));
      }
    }
  }
  return rows;
}

bool WriteWithLibpng(png_structp png, png_infop info, const TPngLayout* layout, png_bytepp rows,
                     std::vector<uint8_t>* out) {
  // A libpng error jumps back here and makes setjmp return nonzero. The vectors and handles belong
  // to the caller, so the jump passes over no destructor in this function.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, layout->Width, layout->Height, layout->BitDepth, layout->ColorType,
               layout->Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!layout->Palette.empty()) {
    png_set_PLTE(png, info, layout->Palette.data(), static_cast<int>(layout->Palette.size()));
  }
  if (!layout->PaletteAlpha.empty()) {
    png_set_tRNS(png, info, layout->PaletteAlpha.data(),
                 static_cast<int>(layout->PaletteAlpha.size()), nullptr);
  }
  if (layout->TransparentColor) {
    png_color_16 color = *layout->TransparentColor;
    png_set_tRNS(png, info, nullptr, 0, &color);
  }
  png_write_info(png, info);
  // Takes whole rows even for an interlaced file, as libpng runs the Adam7 passes itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Info is made from Png, so Png must stay declared first. The destructor frees whichever of the
// two was created, on success and failure alike.
struct TWriteHandles {
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  ~TWriteHandles() { png_destroy_write_struct(&Png, &Info); }
};

}  // namespace

std::vector<uint8_t> WritePngForTest(const TPngLayout& layout) {
  std::vector<std::vector<uint8_t>> packed = PackRows(layout);
  // These pointers lead into packed, which must stay alive and unresized until the write is done.
  std::vector<png_bytep> rows;
  for (auto& row : packed) rows.push_back(row.data());
  std::vector<uint8_t> out;
  TWriteHandles handles;
  if (handles.Info == nullptr ||
      !WriteWithLibpng(handles.Png, handles.Info, &layout, rows.data(), &out)) {
    return {};
  }
  return out;
}

bool ReadRgbaPngWithLibpng(std::span<const uint8_t> bytes, TRgbaImage& image) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size())) return false;
  // The format still describes the file at this point, so it is tested before being overwritten
  // with the one wanted for output. A 16-bit file carries the linear flag and matches none of
  // these.
  const bool written = reader.format == PNG_FORMAT_RGBA || reader.format == PNG_FORMAT_GA ||
                       reader.format == PNG_FORMAT_GRAY ||
                       (reader.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  reader.format = PNG_FORMAT_RGBA;
  image.Width = reader.width;
  image.Height = reader.height;
  // PNG_IMAGE_SIZE depends on the format, so the buffer is sized only after RGBA is set.
  image.Rgba.assign(PNG_IMAGE_SIZE(reader), 0);
  const bool read = png_image_finish_read(&reader, nullptr, image.Rgba.data(), 0, nullptr) != 0;
  png_image_free(&reader);
  return written && read;
}

uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t offset) {
  TByteReader reader(bytes);
  uint32_t value = 0;
  if (!reader.TrySeek(offset) || !TryReadBigEndian32(reader, value)) {
    throw std::out_of_range("a big-endian field past the end of the file");
  }
  return value;
}

int PngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    // A palette pixel is a single index, whatever its colours hold.
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}
