#include "png/decode/PngSurvey.h"

#include <algorithm>
#include <cstring>

#include "png/PngFormat.h"
#include "png/PngPixels.h"
#include "png/decode/PngChunkWalk.h"
#include "png/decode/PngRowSink.h"
#include "system/ByteReader.h"

namespace {

// Reads a chunk's data and CRC: false when either is cut short or they disagree.
bool ReadCheckedData(TByteReader& reader, std::span<const uint8_t> type, uint32_t length,
                     std::span<const uint8_t>& data) {
  uint32_t stored = 0;
  if (!reader.TryBytes(length, data) || !TryReadBigEndian32(reader, stored)) return false;
  return PngCrc(data, PngCrc(type)) == stored;
}

// Each row of each pass (without columns or rows, a pass has none) and its filter byte.
void SurveyRows(TPngSurvey& survey, int samples) {
  const uint64_t bitsPerPixel = static_cast<uint64_t>(samples) * survey.BitDepth;
  survey.RowRunCount = 0;
  for (const TPngPass& pass : PngPasses(survey.Interlace != 0)) {
    const uint64_t width = PngPassExtent(survey.Width, pass.X0, pass.Dx);
    const uint64_t height = PngPassExtent(survey.Height, pass.Y0, pass.Dy);
    if (width == 0 || height == 0) continue;
    survey.RowRuns[survey.RowRunCount++] = {1 + (width * bitsPerPixel + 7) / 8, height};
  }
}

}  // namespace

TPngError SurveyPng(std::span<const uint8_t> bytes, TPngSurvey& survey) noexcept {
  if (!HasPngSignature(bytes)) return TPngError::Unsupported;
  TByteReader reader(bytes);
  reader.TrySkip(sizeof kPngSignature);

  TPngChunkHead chunk;
  std::span<const uint8_t> header;
  if (!TryReadPngChunkHead(reader, chunk) || chunk.Type != PngChunkType("IHDR") ||
      chunk.Length != kPngIhdrBytes ||
      !ReadCheckedData(reader, chunk.TypeBytes, kPngIhdrBytes, header)) {
    return TPngError::Malformed;
  }
  const TPngHeader fields = PngHeaderFrom(header);
  survey.Width = fields.Width;
  survey.Height = fields.Height;
  survey.BitDepth = fields.BitDepth;
  survey.ColorType = fields.ColorType;
  survey.Interlace = fields.Interlace;
  const int samples = PngSamplesPerPixel(survey.ColorType, survey.BitDepth);
  if (samples == 0 || fields.Compression != 0 || fields.Filter != 0 || survey.Interlace > 1 ||
      survey.Width == 0 || survey.Height == 0 || survey.Width > kMaxPngChunkLength ||
      survey.Height > kMaxPngChunkLength) {
    return TPngError::Malformed;
  }
  const TPngError sizeStatus = CheckPngPictureSize(survey.Width, survey.Height);
  if (sizeStatus != TPngError::None) return sizeStatus;

  survey.CompressedBytes = 0;
  survey.FirstIdatOffset = 0;
  while (TryReadPngChunkHead(reader, chunk)) {
    const uint32_t length = chunk.Length;
    if (length > kMaxPngChunkLength) return TPngError::Malformed;
    if (chunk.Type == PngChunkType("IEND")) break;
    // Checked here, before the picture is allocated, so that a damaged chunk costs
    // nothing, and so that the decoder may stop reading after the last row. A reader may
    // drop an ancillary chunk that is damaged.
    if (IsCriticalPngChunk(chunk.Type)) {
      std::span<const uint8_t> data;
      if (!ReadCheckedData(reader, chunk.TypeBytes, length, data)) return TPngError::Malformed;
      if (chunk.Type == PngChunkType("IDAT")) {
        if (survey.FirstIdatOffset == 0) {
          survey.FirstIdatOffset = bytes.size() - reader.Remaining() - length - 12;
        }
        survey.CompressedBytes += length;
      }
      continue;
    }
    const uint64_t present = std::min<uint64_t>(length, reader.Remaining());
    reader.TrySkip(present);
    reader.TrySkip(std::min<uint64_t>(4, reader.Remaining()));  // the CRC
  }

  // Interlacing only adds bytes, so the plain layout gives the least pixel data there is.
  const uint64_t pixelBytes =
      (uint64_t{survey.Width} * survey.Height * static_cast<uint64_t>(samples) * survey.BitDepth) /
      8;
  if (survey.CompressedBytes < pixelBytes / kMaxDeflateExpansion) return TPngError::Malformed;
  if (survey.CompressedBytes == 0) return TPngError::Malformed;
  SurveyRows(survey, samples);
  return TPngError::None;
}
