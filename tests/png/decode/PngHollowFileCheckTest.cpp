#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "png/PngFormat.h"
#include "png/decode/PngDecoder.h"
#include "png/decode/PngHollowFileCheck.h"
#include "png/decode/PngSurvey.h"
#include "tests/support/HandMadePng.h"

namespace {

// What the check must answer for a file the survey takes: whether libpng decodes it. The
// files here are small enough that libpng's decoder never asks the check itself.
bool DecodesByLibpng(std::span<const uint8_t> file) {
  TPngRaster image;
  return DecodePngWithLibpng(file, image) == TPngError::None;
}

// The check on an RGBA file of rows rowBytes long, against libpng; a file the survey
// refuses as too short for its rows must fail the check too.
void ExpectAnswerOfLibpng(std::span<const uint8_t> file, size_t rowBytes, size_t rows,
                          int& decoded) {
  ASSERT_FALSE(PictureNeedsHollowFileCheck(static_cast<uint32_t>((rowBytes - 1) / 4),
                                           static_cast<uint32_t>(rows), file.size()));
  const TPngRowRun run[] = {{rowBytes, rows}};
  TPngSurvey survey;
  const bool expected = SurveyPng(file, survey) == TPngError::None && DecodesByLibpng(file);
  EXPECT_EQ(IdatRunFillsRows(file, 33, run), expected) << file.size();
  decoded += expected ? 1 : 0;
}

// What the check must answer, as zlib gives it: whether inflate, as libpng runs it (the
// header's window), gives every row with a known filter type before it fails or ends.
bool FillsRowsByZlib(std::span<const uint8_t> stream, std::span<const TPngRowRun> rows) {
  uint64_t rawBytes = 0;
  for (const TPngRowRun& run : rows) rawBytes += run.RowBytes * run.Rows;
  z_stream inflater{};
  EXPECT_EQ(inflateInit2(&inflater, 0), Z_OK);
  std::vector<uint8_t> out(rawBytes);
  inflater.next_in = const_cast<Bytef*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  inflater.next_out = out.data();
  inflater.avail_out = static_cast<uInt>(out.size());
  int status = Z_OK;
  while (status == Z_OK && inflater.avail_out > 0) status = inflate(&inflater, Z_NO_FLUSH);
  const uint64_t produced = rawBytes - inflater.avail_out;
  inflateEnd(&inflater);
  if (produced < rawBytes) return false;
  uint64_t at = 0;
  for (const TPngRowRun& run : rows) {
    for (uint64_t row = 0; row < run.Rows; ++row, at += run.RowBytes) {
      if (out[at] > kPngLastFilterType) return false;
    }
  }
  return true;
}

bool FillsRowsByCheck(const std::vector<uint8_t>& stream, std::span<const TPngRowRun> rows,
                      size_t idatBytes) {
  const std::vector<uint8_t> file = PngAroundStream({8, 8, 8, 6, false}, stream, idatBytes);
  return IdatRunFillsRows(file, 33, rows);
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& raw, int level, int strategy) {
  z_stream deflater{};
  EXPECT_EQ(deflateInit2(&deflater, level, Z_DEFLATED, 15, 9, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&deflater, static_cast<uLong>(raw.size())));
  deflater.next_in = const_cast<Bytef*>(raw.data());
  deflater.avail_in = static_cast<uInt>(raw.size());
  deflater.next_out = out.data();
  deflater.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&deflater, Z_FINISH), Z_STREAM_END);
  out.resize(deflater.total_out);
  deflateEnd(&deflater);
  return out;
}

// Rows of every kind deflate codes differently: runs, short repeats, noise, text.
std::vector<uint8_t> Rows(size_t rowBytes, size_t rows, int kind) {
  std::vector<uint8_t> raw(rowBytes * rows);
  uint32_t state = 5 + kind;
  for (size_t i = 0; i < raw.size(); ++i) {
    state = state * 1103515245u + 12345u;
    const size_t x = i % rowBytes;
    if (x == 0) {
      raw[i] = static_cast<uint8_t>((i / rowBytes) % 5);
    } else if (kind == 0) {
      raw[i] = 0;
    } else if (kind == 1) {
      raw[i] = static_cast<uint8_t>(x % 4 == 3 ? 255 : 40 + x % 4);
    } else if (kind == 2) {
      raw[i] = static_cast<uint8_t>(state >> 24);
    } else {
      raw[i] = static_cast<uint8_t>("a picture beside a note "[(x + i / 7) % 24]);
    }
  }
  return raw;
}

TEST(PngHollowFileCheckTest, AnswersAsLibpngDoesOnWholeCutAndDamagedStreams) {
  const size_t rowBytes = 301;
  const size_t rows = 400;  // past the 1 MiB the check inflates into before it moves back
  const THandMadePngHeader header{75, 400, 8, 6, false};
  int decoded = 0;
  int cases = 0;
  for (int kind = 0; kind < 4; ++kind) {
    const std::vector<uint8_t> raw = Rows(rowBytes, rows, kind);
    for (const auto& [level, strategy] :
         {std::pair{0, Z_DEFAULT_STRATEGY}, std::pair{1, Z_DEFAULT_STRATEGY},
          std::pair{6, Z_FILTERED}, std::pair{9, Z_DEFAULT_STRATEGY}, std::pair{6, Z_RLE},
          std::pair{6, Z_HUFFMAN_ONLY}, std::pair{6, Z_FIXED}}) {
      const std::vector<uint8_t> stream = Deflated(raw, level, strategy);
      // The stream whole (in chunks of every size), cut short, and with bits flipped all
      // over it past its header.
      std::vector<std::vector<uint8_t>> variants = {stream};
      for (size_t cut : {size_t{3}, stream.size() / 2, stream.size() - 5}) {
        variants.emplace_back(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
      }
      uint32_t state = 11;
      for (int flip = 0; flip < 60; ++flip) {
        state = state * 1103515245u + 12345u;
        std::vector<uint8_t> damaged = stream;
        damaged[2 + (state >> 8) % (damaged.size() - 2)] ^= static_cast<uint8_t>(1u << (state % 8));
        variants.push_back(std::move(damaged));
      }
      for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE("kind " + std::to_string(kind) + ", level " + std::to_string(level) +
                     ", strategy " + std::to_string(strategy) + ", variant " + std::to_string(i));
        for (const size_t idatBytes : {size_t{65536}, size_t{7}}) {
          ExpectAnswerOfLibpng(PngAroundStream(header, variants[i], idatBytes), rowBytes, rows,
                               decoded);
          ++cases;
        }
      }
    }
  }
  // Both answers are well represented.
  EXPECT_GT(decoded, cases / 10);
  EXPECT_LT(decoded, cases - cases / 10);
}

// Whatever follows the last row: the Adler-32 right or wrong, the stream cut within its
// last codes or its checksum, bytes past the rows inside the stream or past its end, a
// code damaged right after the rows, a window smaller than the stream's distances. libpng
// reads on with the last row only as far as the piece of input it holds, so each is cut
// into chunks several ways, the checksum alone in the last chunk among them.
TEST(PngHollowFileCheckTest, AnswersAsLibpngDoesOnWhatFollowsTheLastRow) {
  const size_t rowBytes = 301;
  const size_t rows = 120;
  const THandMadePngHeader header{75, 120, 8, 6, false};
  int decoded = 0;
  int cases = 0;
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<uint8_t> raw = Rows(rowBytes, rows, kind);
    for (const auto& [level, strategy] :
         {std::pair{0, Z_DEFAULT_STRATEGY}, std::pair{9, Z_DEFAULT_STRATEGY}, std::pair{6, Z_FIXED},
          std::pair{6, Z_HUFFMAN_ONLY}, std::pair{6, Z_RLE}}) {
      const std::vector<uint8_t> stream = Deflated(raw, level, strategy);
      std::vector<std::pair<std::string, std::vector<uint8_t>>> variants = {{"whole", stream}};
      for (size_t byte = 1; byte <= 4; ++byte) {
        std::vector<uint8_t> wrong = stream;
        wrong[wrong.size() - byte] ^= 0x10;
        variants.emplace_back("Adler-32 byte " + std::to_string(byte) + " wrong", wrong);
      }
      for (size_t cut = 1; cut <= 7; ++cut) {
        variants.emplace_back("cut by " + std::to_string(cut),
                              std::vector<uint8_t>(stream.begin(), stream.end() - cut));
      }
      for (size_t before = 5; before <= 8; ++before) {
        for (const uint8_t bit : {uint8_t{0x01}, uint8_t{0x80}}) {
          std::vector<uint8_t> damaged = stream;
          damaged[damaged.size() - before] ^= bit;
          variants.emplace_back("bit " + std::to_string(bit) + " flipped " +
                                    std::to_string(before) + " bytes from the end",
                                damaged);
        }
      }
      std::vector<uint8_t> after = stream;
      after.insert(after.end(), {0x5A, 0x00, 0xFF});
      variants.emplace_back("bytes after the stream", after);
      for (const size_t more : {size_t{1}, size_t{400}}) {
        std::vector<uint8_t> longer = raw;
        longer.insert(longer.end(), more, 0x33);
        variants.emplace_back(std::to_string(more) + " bytes past the rows",
                              Deflated(longer, level, strategy));
      }
      variants.emplace_back(
          "a byte short",
          Deflated(std::vector<uint8_t>(raw.begin(), raw.end() - 1), level, strategy));
      for (const uint8_t windowBits : {8, 9, 12}) {
        std::vector<uint8_t> narrow = stream;
        narrow[0] = static_cast<uint8_t>((windowBits - 8) << 4 | 8);
        narrow[1] = static_cast<uint8_t>(31 - (narrow[0] << 8) % 31);
        variants.emplace_back("a window of " + std::to_string(windowBits) + " bits", narrow);
      }
      for (const auto& [name, variant] : variants) {
        std::vector<std::vector<size_t>> cuts = {{}, {variant.size() / 3}};
        for (const size_t piece : {size_t{7}, size_t{1000}, size_t{8192}}) {
          std::vector<size_t> ends;
          for (size_t end = piece; end < variant.size(); end += piece) ends.push_back(end);
          cuts.push_back(ends);
        }
        for (size_t alone = 1; alone <= 8 && alone < variant.size(); ++alone) {
          cuts.push_back({variant.size() - alone});
        }
        for (const std::vector<size_t>& ends : cuts) {
          SCOPED_TRACE("kind " + std::to_string(kind) + ", level " + std::to_string(level) +
                       ", strategy " + std::to_string(strategy) + ", " + name + ", " +
                       std::to_string(ends.size() + 1) + " chunks, the last from " +
                       std::to_string(ends.empty() ? 0 : ends.back()));
          ExpectAnswerOfLibpng(PngAroundStreamCutAt(header, variant, ends), rowBytes, rows,
                               decoded);
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(decoded, cases / 10);
  EXPECT_LT(decoded, cases - cases / 10);
}

TEST(PngHollowFileCheckTest, AnUnknownFilterTypeOrAWrongHeaderFails) {
  const TPngRowRun run[] = {{101, 50}};
  std::vector<uint8_t> raw = Rows(101, 50, 1);
  EXPECT_TRUE(FillsRowsByCheck(Deflated(raw, 6, Z_DEFAULT_STRATEGY), run, 65536));
  raw[101 * 49] = 5;
  EXPECT_FALSE(FillsRowsByCheck(Deflated(raw, 6, Z_DEFAULT_STRATEGY), run, 65536));
  raw[101 * 49] = 4;
  const std::vector<uint8_t> good = Deflated(raw, 6, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> dictionary = good;
  dictionary[1] = static_cast<uint8_t>((dictionary[1] & 0xC0) | 0x20);
  dictionary[1] =
      static_cast<uint8_t>(dictionary[1] | (31 - ((dictionary[0] << 8 | dictionary[1]) % 31)) % 31);
  std::vector<uint8_t> wideWindow = good;
  wideWindow[0] = 0x88;
  for (const auto& [name, stream] :
       {std::pair{"preset dictionary", dictionary}, std::pair{"window past 32 KiB", wideWindow}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FillsRowsByCheck(stream, run, 65536));
    EXPECT_FALSE(FillsRowsByZlib(stream, run));
  }
  // Interlaced rows: runs of several widths, each row's filter byte checked.
  const TPngRowRun passes[] = {{3, 2}, {5, 4}, {9, 6}};
  std::vector<uint8_t> passRows(3 * 2 + 5 * 4 + 9 * 6, 1);
  EXPECT_TRUE(FillsRowsByCheck(Deflated(passRows, 6, Z_DEFAULT_STRATEGY), passes, 65536));
  passRows[3 * 2 + 5 * 3] = 7;
  EXPECT_FALSE(FillsRowsByCheck(Deflated(passRows, 6, Z_DEFAULT_STRATEGY), passes, 65536));
}

TEST(PngHollowFileCheckTest, TheRunEndsAtTheFirstChunkThatIsNotIdat) {
  // libpng stops at a chunk between the IDAT chunks. One of four data bytes, as long as a
  // chunk's head, must not let the check read on as if it were not there, wherever the
  // stream is cut and however few bits its codes take.
  std::vector<uint8_t> text = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c'};
  const uint32_t crc = static_cast<uint32_t>(crc32(0, text.data() + 4, 8));
  for (const int shift : {24, 16, 8, 0}) text.push_back(static_cast<uint8_t>(crc >> shift));
  const TPngRowRun run[] = {{401, 200}};
  int decoded = 0;
  for (const int kind : {0, 1, 2, 3}) {
    const std::vector<uint8_t> stream = Deflated(Rows(401, 200, kind), 9, Z_DEFAULT_STRATEGY);
    for (size_t idatBytes = 2; idatBytes < stream.size(); idatBytes += 1 + idatBytes / 8) {
      std::vector<uint8_t> file = PngAroundStream({100, 200, 8, 6, false}, stream, idatBytes);
      ASSERT_TRUE(IdatRunFillsRows(file, 33, run));
      const size_t afterFirstIdat = 33 + 12 + idatBytes;
      file.insert(file.begin() + static_cast<std::ptrdiff_t>(afterFirstIdat), text.begin(),
                  text.end());
      SCOPED_TRACE(std::to_string(kind) + ", cut at " + std::to_string(idatBytes));
      ExpectAnswerOfLibpng(file, 401, 200, decoded);
    }
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
