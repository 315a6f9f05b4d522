#include "bmp/BmpReader.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "bmp/BmpError.h"
#include "bmp/BmpHeaders.h"
#include "bmp/BmpPalette.h"
#include "bmp/BmpPixels.h"
#include "bmp/BmpRle.h"
#include "system/ByteReader.h"
#include "system/OutOfMemory.h"

namespace {

// Enough for the longest headers with their masks and a full 256-entry colour table.
constexpr uint64_t kHeadBytes = 4096;

void Read(const TBmpSource& source, TBmpRaster& raster, const TBmpLimits& limits,
          TBmpFourthByte fourthByte) {
  const uint64_t size = source.Size();
  if (size == 0) return;

  // The headers, masks and the used part of the colour table lie in the first
  // kHeadBytes; the rest of the file is only pixel data.
  std::span<const uint8_t> head = source.Memory();
  std::vector<uint8_t> headCopy;
  if (head.empty()) {
    headCopy.resize(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
    if (!source.ReadAt(0, headCopy.data(), headCopy.size())) throw EBmpError(TBmpError::CutShort);
    head = headCopy;
  }
  TByteReader reader(head);
  const TBmpHeader header = ReadBmpHeader(reader);
  const int64_t pixelCount = int64_t{header.Width} * header.Height;
  // Each side on its own too: a picture with no rows may not claim a row too long to address.
  if (pixelCount > limits.MaxPixels || header.Width > limits.MaxSide ||
      header.Height > limits.MaxSide) {
    throw EBmpError(TBmpError::OverLimit);
  }
  TBmpPalette palette = ReadBmpPalette(reader, header, size);
  // Only an alpha mask says a file's alpha: without masks the fourth byte of a 32-bit
  // pixel is unused.
  const bool opaque = fourthByte == TBmpFourthByte::Opaque && header.Masks.Alpha == 0;
  if (opaque) {
    for (uint32_t& colour : palette.Colours) colour |= kOpaqueAlpha;
  }

  // Writers that leave a gap before the pixels (an oversized table, alignment, a colour
  // profile) need the stated offset; an offset of 0, or one into the headers or past the
  // end, is a writer's slip, and the pixels then follow the table as they must.
  const uint64_t offset = header.OffBits >= palette.TableEnd && header.OffBits < size
                              ? header.OffBits
                              : palette.TableEnd;
  const uint64_t dataOffset = std::min<uint64_t>(offset, size);

  raster.Width = header.Width;
  raster.Height = header.Height;
  raster.Header = header;
  if (pixelCount == 0) return;
  if (header.Encoding == TBmpEncoding::Rle8 || header.Encoding == TBmpEncoding::Rle4) {
    raster.Pixels = AllocateLargeWords(static_cast<size_t>(pixelCount));
    // Runs cannot be split among threads: the data is decoded in one piece, from memory,
    // into the raster. Pixels no run sets stay zero, transparent and untouched, so a
    // few runs that claim a huge picture cost only the pixels they set.
    std::span<const uint8_t> data = source.Memory();
    TLargeBuffer<uint8_t> dataCopy;
    if (data.empty()) {
      dataCopy = AllocateLargeBytes(static_cast<size_t>(size - dataOffset));
      if (!source.ReadAt(dataOffset, dataCopy.get(), static_cast<size_t>(size - dataOffset))) {
        throw EBmpError(TBmpError::CutShort);
      }
      data = std::span<const uint8_t>(dataCopy.get(), static_cast<size_t>(size - dataOffset));
    } else {
      data = data.subspan(static_cast<size_t>(dataOffset));
    }
    DecodeBmpRle(header, palette, data, raster.Pixels.get());
  } else {
    // Data that holds every pixel overwrites the whole raster, so the memory of the last
    // raster freed will do; the rows a cut file lacks are left to fresh zero pages, which
    // cost nothing untouched.
    bool zeroed = true;
    raster.Pixels = BmpRowsWhole(header, size - dataOffset)
                        ? AllocateLargeWordsForOverwrite(static_cast<size_t>(pixelCount), zeroed)
                        : AllocateLargeWords(static_cast<size_t>(pixelCount));
    DecodeBmpRows(header, palette, source, dataOffset, raster.Pixels.get(), opaque, zeroed);
  }
}

}  // namespace

TBmpError ReadBmp(const TBmpSource& source, TBmpRaster& raster, const TBmpLimits& limits,
                  TBmpFourthByte fourthByte) noexcept {
  raster = {};
  TBmpError error = TBmpError::None;
  try {
    error = OnOutOfMemory(TBmpError::OutOfMemory, [&] {
      Read(source, raster, limits, fourthByte);
      return TBmpError::None;
    });
  } catch (const EBmpError& failure) {
    error = failure.Error();
  } catch (const EShortRead&) {
    error = TBmpError::CutShort;
  }
  if (error != TBmpError::None) raster = {};
  return error;
}

TBmpError ReadBmp(std::span<const uint8_t> bytes, TBmpRaster& raster, const TBmpLimits& limits,
                  TBmpFourthByte fourthByte) noexcept {
  return ReadBmp(TBmpMemorySource(bytes), raster, limits, fourthByte);
}
