#include "png/encode/PngWholeStreamEncoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "deflate/DeflateOwners.h"
#include "deflate/SmallDeflater.h"
#include "png/PngFormat.h"
#include "png/encode/PngChunkWriter.h"
#include "png/encode/PngFilters.h"
#include "png/encode/PngGreyRows.h"
#include "png/encode/PngPalette.h"

namespace {

static_assert(kPngEncoderSettings.WholeStream.SmallDeflateBelow <= kSmallDeflateMaxBytes);

// What a thread keeps between saves: its compressors and buffers, grown as pictures need.
struct TWholeStreamState {
  TLibdeflateCompressor Compressors[13];
  std::vector<uint8_t> Filtered;  // the rows by the filter, and unfiltered
  std::vector<uint8_t> Plain;
  std::vector<uint8_t> Chunk[2];  // the best IDAT chunk so far, and the one being tried
  TPngPalette Palette;
  std::vector<uint8_t> Indices;  // the palette's rows
  std::vector<uint8_t> PaletteChunk;
  TSmallDeflater Small[2];  // the second for the other of two forms of the rows

  libdeflate_compressor* Libdeflate(int level) {
    if (level < 0 || level > 12) return nullptr;
    auto& compressor = Compressors[level];
    if (!compressor) compressor = MakeLibdeflateCompressor(level);
    if (!compressor) throw std::bad_alloc();
    return compressor.get();
  }
};

TWholeStreamState& ThreadState() {
  thread_local TWholeStreamState state;
  return state;
}

size_t RawBytes(const TPngPixels& image) {
  return (1 + static_cast<size_t>(image.Width()) * 4) * static_cast<size_t>(image.Height());
}

// The zlib stream of the rows into chunk, framed as an IDAT chunk, by the small inputs'
// deflater below settings.SmallDeflateBelow bytes and by libdeflate at level (by
// default settings.Level) above; its length, 0 when the deflater failed.
size_t Deflate(TWholeStreamState& state, const TPngWholeStreamSettings& settings,
               const std::vector<uint8_t>& rows, std::vector<uint8_t>& chunk, int level = -1) {
  if (rows.size() < settings.SmallDeflateBelow) {
    chunk.resize(kPngChunkHeadBytes + TSmallDeflater::Bound(rows.size()) + kPngChunkCrcBytes);
    const size_t length = state.Small[0].Compress(
        rows, std::span(chunk).subspan(kPngChunkHeadBytes,
                                       chunk.size() - kPngChunkHeadBytes - kPngChunkCrcBytes));
    if (length == 0) return 0;
    FramePngChunk(chunk.data(), "IDAT", length);
    return kPngChunkHeadBytes + length + kPngChunkCrcBytes;
  }
  libdeflate_compressor* compressor = state.Libdeflate(level < 0 ? settings.Level : level);
  if (compressor == nullptr) return 0;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size());
  chunk.resize(kPngChunkHeadBytes + bound + kPngChunkCrcBytes);
  const size_t length = libdeflate_zlib_compress(compressor, rows.data(), rows.size(),
                                                 chunk.data() + kPngChunkHeadBytes, bound);
  if (length == 0) return 0;
  FramePngChunk(chunk.data(), "IDAT", length);
  return kPngChunkHeadBytes + length + kPngChunkCrcBytes;
}

// The rows, and when plain is given those rows unfiltered, compressed as Deflate does,
// the smaller kept in best (one of state.Chunk) framed as an IDAT chunk; its length, 0
// when a deflater failed. Below settings.SmallDeflateBelow only the smaller is written.
size_t DeflateSmallerOf(TWholeStreamState& state, const TPngWholeStreamSettings& settings,
                        const std::vector<uint8_t>& rows, const std::vector<uint8_t>* plain,
                        const std::vector<uint8_t>*& bestChunk) {
  std::vector<uint8_t>* best = &state.Chunk[0];
  if (plain != nullptr && rows.size() < settings.SmallDeflateBelow &&
      plain->size() < settings.SmallDeflateBelow) {
    const size_t rowsLength = state.Small[0].Prepare(rows);
    const size_t plainLength = state.Small[1].Prepare(*plain);
    if (rowsLength == 0 || plainLength == 0) return 0;
    TSmallDeflater& smaller = plainLength < rowsLength ? state.Small[1] : state.Small[0];
    best->resize(kPngChunkHeadBytes + std::min(rowsLength, plainLength) + kPngChunkCrcBytes);
    const size_t length = smaller.Write(std::span(*best).subspan(
        kPngChunkHeadBytes, best->size() - kPngChunkHeadBytes - kPngChunkCrcBytes));
    if (length == 0) return 0;
    FramePngChunk(best->data(), "IDAT", length);
    bestChunk = best;
    return kPngChunkHeadBytes + length + kPngChunkCrcBytes;
  }
  std::vector<uint8_t>* tried = &state.Chunk[1];
  size_t bestLength = Deflate(state, settings, rows, *best);
  if (bestLength != 0 && plain != nullptr) {
    const size_t plainLength = Deflate(state, settings, *plain, *tried);
    if (plainLength != 0 && plainLength < bestLength) {
      std::swap(best, tried);
      bestLength = plainLength;
    }
  }
  if (bestLength == 0) return 0;
  bestChunk = best;
  return bestLength;
}

// The palette's PLTE and, when some colours are translucent, tRNS chunks.
std::vector<uint8_t> PaletteChunks(const TPngPalette& palette) {
  const size_t colours = static_cast<size_t>(palette.Count());
  const size_t translucent = static_cast<size_t>(palette.Translucent());
  const size_t frame = kPngChunkHeadBytes + kPngChunkCrcBytes;
  std::vector<uint8_t> chunks(frame + 3 * colours + (translucent > 0 ? frame + translucent : 0));
  uint8_t* entries = chunks.data() + kPngChunkHeadBytes;
  uint8_t* alphas = chunks.data() + frame + 3 * colours + kPngChunkHeadBytes;
  for (size_t i = 0; i < colours; ++i) {
    const uint32_t bgra = palette.Colour(static_cast<int>(i));
    entries[3 * i] = static_cast<uint8_t>(bgra >> 16);
    entries[3 * i + 1] = static_cast<uint8_t>(bgra >> 8);
    entries[3 * i + 2] = static_cast<uint8_t>(bgra);
    if (i < translucent) alphas[i] = static_cast<uint8_t>(bgra >> 24);
  }
  FramePngChunk(chunks.data(), "PLTE", 3 * colours);
  if (translucent > 0) FramePngChunk(chunks.data() + frame + 3 * colours, "tRNS", translucent);
  return chunks;
}

TPngError WriteFile(TPngByteSink& sink, const TPngHeader& header,
                    const std::vector<uint8_t>& beforeData, const uint8_t* data, size_t length) {
  const TPngError headerStatus = WriteHeader(header, sink);
  if (headerStatus != TPngError::None) return headerStatus;
  uint8_t end[kPngChunkHeadBytes + kPngChunkCrcBytes] = {};
  FramePngChunk(end, "IEND", 0);
  return (beforeData.empty() || sink.Write(beforeData.data(), beforeData.size())) &&
                 sink.Write(data, length) && sink.Write(end, sizeof end)
             ? TPngError::None
             : TPngError::WriteFailed;
}

// The palette's rows, filtered when asked (its indices of 8 bits), compressed into
// state.PaletteChunk, framed as an IDAT chunk; its length, 0 when the deflater failed.
size_t CompressPalette(const TPngPixels& image, const TPngWholeStreamSettings& settings,
                       TWholeStreamState& state, bool filtered) {
  state.Palette.WriteRows(image, state.Indices);
  if (!filtered) return Deflate(state, settings, state.Indices, state.PaletteChunk);
  FilterRows(state.Indices, 1 + static_cast<size_t>(image.Width()), 1, state.Filtered);
  return Deflate(state, settings, state.Filtered, state.PaletteChunk, settings.MaskLevel);
}

TPngError WritePaletteFile(const TPngPixels& image, TPngByteSink& sink, TWholeStreamState& state,
                           const std::vector<uint8_t>& paletteChunks, size_t length) {
  TPngHeader header = RgbaPngHeader(image);
  header.ColorType = kPngColorPalette;
  header.BitDepth = static_cast<uint8_t>(state.Palette.BitDepth());
  return WriteFile(sink, header, paletteChunks, state.PaletteChunk.data(), length);
}

// The RGBA rows compressed the ways that may pay, the smallest kept in best (one of
// state.Chunk) framed as an IDAT chunk; its length, 0 when a deflater failed.
size_t CompressRgba(const TPngPixels& image, const TPngWholeStreamSettings& settings,
                    TWholeStreamState& state, bool triesUnfiltered,
                    const std::vector<uint8_t>*& bestChunk) {
  const size_t rawBytes = RawBytes(image);
  const int height = image.Height();
  TPngRowFilter filter(settings.Filter, static_cast<size_t>(image.Width()));
  const size_t rowBytes = filter.FilteredBytes();
  const auto filterRows = [&](TPngRowFilter& way, uint8_t* out) {
    for (int y = 0; y < height; ++y) {
      way.Filter(image.Row(y), y > 0 ? image.Row(y - 1) : nullptr,
                 out + rowBytes * static_cast<size_t>(y));
    }
  };
  std::vector<uint8_t>& rows = state.Filtered;
  rows.resize(rawBytes);
  filterRows(filter, rows.data());

  // Drawings of few colours (sprites, flags, many icons) often compress far better
  // unfiltered: a quarter of their bytes less on pingus' sprites. Such a picture is
  // compressed both ways in full, the smaller kept (sample rows missed rows that repeat
  // far apart); one of many colours seldom gains, and is compressed filtered only.
  if (!triesUnfiltered) return DeflateSmallerOf(state, settings, rows, nullptr, bestChunk);
  std::vector<uint8_t>& plain = state.Plain;
  plain.resize(rawBytes);
  TPngRowFilter none(TPngFilter::None, static_cast<size_t>(image.Width()));
  filterRows(none, plain.data());
  return DeflateSmallerOf(state, settings, rows, &plain, bestChunk);
}

// The rows of a grey picture compressed filtered and, when triesUnfiltered, unfiltered,
// the smaller kept in best (one of state.Chunk) framed as an IDAT chunk; its length, 0
// when a deflater failed.
size_t CompressGrey(const TPngPixels& image, const TPngWholeStreamSettings& settings,
                    TWholeStreamState& state, TPngGreyForm form, bool triesUnfiltered,
                    const std::vector<uint8_t>*& bestChunk) {
  const size_t pixelBytes = form == TPngGreyForm::Grey ? 1 : 2;
  WriteGreyRows(image, form, state.Plain);
  FilterRows(state.Plain, 1 + pixelBytes * static_cast<size_t>(image.Width()), pixelBytes,
             state.Filtered);
  return DeflateSmallerOf(state, settings, state.Filtered, triesUnfiltered ? &state.Plain : nullptr,
                          bestChunk);
}

// One grey under more alphas than a palette of 4 bits holds, as a shadow or a fog is.
bool IsMask(const TPngPalette& palette) {
  if (palette.Count() <= 16) return false;
  for (int i = 1; i < palette.Count(); ++i) {
    if (((palette.Colour(i) ^ palette.Colour(0)) & 0xFFFFFFu) != 0) return false;
  }
  return true;
}

// The palette, when the picture has few colours each on many pixels, compressed into
// state.PaletteChunk: its length (0 for none) and its PLTE and tRNS chunks.
struct TPaletteTry {
  bool FewColours = false;
  bool Mask = false;  // one grey under many alphas
  size_t Length = 0;
  std::vector<uint8_t> Chunks;  // PLTE and tRNS
  TPngError Status = TPngError::None;
};

TPaletteTry TryPalette(const TPngPixels& image, const TPngWholeStreamSettings& settings,
                       TWholeStreamState& state, TPngGreyForm grey) {
  TPaletteTry palette;
  palette.FewColours = state.Palette.Collect(image);
  palette.Mask = palette.FewColours && grey == TPngGreyForm::GreyAlpha && IsMask(state.Palette);
  // A drawing of few colours, each on many pixels (flags, tiles, sprites, terminals): as
  // a palette its rows are a quarter of the bytes or less, and compress to fewer still.
  // A mask's palette is in order of alpha and its rows filtered, so that they are its
  // alpha filtered: pingus' black (one grey under 240 alphas) came out 14,049 bytes as
  // a palette in the order seen, 13,111 as RGBA and 12,123 by Pillow.
  const int64_t pixels = int64_t{image.Width()} * image.Height();
  if (palette.FewColours && settings.PalettePixelsPerColour > 0 &&
      int64_t{state.Palette.Count()} * settings.PalettePixelsPerColour <= pixels) {
    // A small one's indices by the small inputs' deflater gained nothing (gnome's
    // spinner 176 x 88: 3,523 bytes filtered, 3,141 not).
    const bool byAlpha = palette.Mask && (1 + static_cast<size_t>(image.Width())) *
                                                 static_cast<size_t>(image.Height()) >=
                                             settings.SmallDeflateBelow;
    if (byAlpha) state.Palette.SortByAlpha();
    palette.Length = CompressPalette(image, settings, state, byAlpha);
    if (palette.Length == 0) {
      palette.Status = TPngError::DeflateFailed;
      return palette;
    }
    palette.Chunks = PaletteChunks(state.Palette);
  }
  return palette;
}

// Whether a grey picture's rows are under settings.GreyBesidePaletteBelow bytes.
bool GreyRowsAreSmall(const TPngPixels& image, const TPngWholeStreamSettings& settings,
                      TPngGreyForm grey) {
  const size_t pixelBytes = grey == TPngGreyForm::Grey ? 1 : 2;
  return grey != TPngGreyForm::NotGrey && (1 + pixelBytes * static_cast<size_t>(image.Width())) *
                                                  static_cast<size_t>(image.Height()) <
                                              settings.GreyBesidePaletteBelow;
}

// Whether the palette is kept with no other trial: a grey picture's grey rows are tried
// beside it when they are small.
bool PaletteAlone(const TPngPixels& image, const TPngWholeStreamSettings& settings,
                  const TPaletteTry& palette, TPngGreyForm grey) {
  if (GreyRowsAreSmall(image, settings, grey)) return false;
  const int64_t pixels = int64_t{image.Width()} * image.Height();
  return palette.Length != 0 && static_cast<double>(palette.Length) <
                                    settings.PaletteAloneBelow * static_cast<double>(pixels);
}

bool LevelIsKnown(const TPngWholeStreamSettings& settings) {
  return settings.Level >= 0 && settings.Level <= 12 && settings.MaskLevel >= 0 &&
         settings.MaskLevel <= 12;
}

}  // namespace

TPngError EncodeWholeStreamPng(const TPngPixels& image, TPngByteSink& sink,
                               const TPngWholeStreamSettings& settings) {
  if (!LevelIsKnown(settings)) return TPngError::BadSetting;
  TWholeStreamState& state = ThreadState();
  const TPngGreyForm grey = settings.TriesGrey ? GreyFormOf(image) : TPngGreyForm::NotGrey;
  const TPaletteTry palette = TryPalette(image, settings, state, grey);
  if (palette.Status != TPngError::None) return palette.Status;
  if (PaletteAlone(image, settings, palette, grey)) {
    return WritePaletteFile(image, sink, state, palette.Chunks, palette.Length);
  }
  // Grey rows of few colours are tried unfiltered beside a palette too: as RGBA rows
  // such a picture seldom beats its palette, as grey ones often (pingus' fastforward
  // 48 x 48: 568 bytes as a palette, 536 as grey, 405 as grey unfiltered). A large
  // mask's alphas are gradients, which only filtering finds; a small one may be frames
  // that repeat (gnome's spinner: 4,439 bytes filtered, 4,002 not).
  const std::vector<uint8_t>* best = nullptr;
  const size_t length =
      grey == TPngGreyForm::NotGrey
          ? CompressRgba(image, settings, state,
                         settings.TriesUnfiltered && palette.FewColours && palette.Length == 0,
                         best)
          : CompressGrey(image, settings, state, grey,
                         settings.TriesUnfiltered && palette.FewColours &&
                             (!palette.Mask || GreyRowsAreSmall(image, settings, grey)),
                         best);
  if (length == 0) return TPngError::DeflateFailed;
  if (palette.Length != 0 && palette.Chunks.size() + palette.Length <= length) {
    return WritePaletteFile(image, sink, state, palette.Chunks, palette.Length);
  }
  TPngHeader header = RgbaPngHeader(image);
  if (grey != TPngGreyForm::NotGrey) header.ColorType = GreyColorType(grey);
  return WriteFile(sink, header, {}, best->data(), length);
}

std::optional<TPngError> EncodePalettePng(const TPngPixels& image, TPngByteSink& sink,
                                          const TPngWholeStreamSettings& settings) {
  if (!LevelIsKnown(settings)) return TPngError::BadSetting;
  TWholeStreamState& state = ThreadState();
  const TPaletteTry palette = TryPalette(image, settings, state, TPngGreyForm::NotGrey);
  if (palette.Status != TPngError::None) return palette.Status;
  if (!palette.FewColours && RawBytes(image) <= settings.ManyColoursMaxBytes) {
    return EncodeWholeStreamPng(image, sink, settings);
  }
  if (!PaletteAlone(image, settings, palette, TPngGreyForm::NotGrey)) return std::nullopt;
  return WritePaletteFile(image, sink, state, palette.Chunks, palette.Length);
}
