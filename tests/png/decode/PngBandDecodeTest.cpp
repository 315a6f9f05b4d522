/*
 * Builds PNG files whose rows are compressed in bands and checks that the band decoder gives the
 * pixels libpng gives. A TBandedPngLayout goes through WriteBandedPng to file bytes, which
 * DecodeBandedPng, DecodePng and DecodePngWithLibpng then read. Good files must decode by bands at
 * one thread and at four. Damaged or unusual files are made by splitting a good file into chunks,
 * changing some and joining them again, or by having the writer use odd settings. DecodeBandedPng
 * must refuse those and leave no image, while DecodePng must return libpng's error and pixels. The
 * rest covers the index parser, the chunk walker and the memory a failing decode may take.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "png/PngBandIndex.h"
#include "png/PngFormat.h"
#include "png/decode/PngBandDecoder.h"
#include "png/decode/PngChunkWalk.h"
#include "png/decode/PngDecoder.h"
#include "png/decode/PngHollowFileCheck.h"
#include "system/Sanitizers.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/BandedPngWriter.h"
#include "tests/support/PixelBytes.h"
#include "tests/support/TestPngFiles.h"

namespace {

// Gives an empty vector when there is no image, so two failed decodes compare as equal. Otherwise
// it copies one run of Bytes() bytes from row 0, which relies on the rows lying one after another
// in memory.
std::vector<uint8_t> ImagePixels(const TPngRaster& image) {
  if (!image.HasImage()) return {};
  return {image.Row(0), image.Row(0) + image.Bytes()};
}

// Sets only the size, the pixels and the band starts; the flush mode, level, filters and chunk
// size keep the struct's defaults until a case changes them. A caller that passes no first rows
// must add them before writing.
TBandedPngLayout Layout(uint32_t width, uint32_t height, std::vector<uint32_t> firstRows) {
  TBandedPngLayout layout;
  layout.Width = width;
  layout.Height = height;
  layout.Rgba = BandTestRgba(width, height);
  layout.BandFirstRows = std::move(firstRows);
  return layout;
}

TEST(PngBandDecodeTest, BandedFilesDecodeAsLibpngReadsThem) {
  struct TCase {
    const char* Name;
    TBandedPngLayout Png;
  };
  std::vector<TCase> cases = {
      {"one band", Layout(33, 20, {0})},
      {"five bands, full flush", Layout(40, 50, {0, 10, 20, 30, 40})},
      {"uneven bands", Layout(17, 31, {0, 1, 2, 15, 30})},
      {"a band for each row", Layout(9, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
      {"one pixel wide", Layout(1, 40, {0, 13, 26})},
      {"one row", Layout(50, 1, {0})},
  };
  {
    TCase sync{"sync flush, a fresh state a band", Layout(64, 48, {0, 12, 24, 36})};
    // A sync flush by itself leaves deflate's window in place. KeepHistory is not set here, unlike
    // in the refused case further down that pairs the same flush with it.
    sync.Png.Flush = Z_SYNC_FLUSH;
    cases.push_back(sync);
    TCase stored{"stored blocks", Layout(31, 24, {0, 8, 16})};
    stored.Png.Level = 0;
    cases.push_back(stored);
    TCase fastest{"level 1, Paeth and Average", Layout(70, 60, {0, 20, 40})};
    fastest.Png.Level = 1;
    // Paeth (4) and Average (3) both predict from the row above, so rows inside a band must be
    // unfiltered in order.
    fastest.Png.RowFilters = {4, 3, 4, 4};
    cases.push_back(fastest);
    TCase pieces{"IDAT chunks cut across bands", Layout(40, 40, {0, 10, 20, 30})};
    // 997 has no relation to the band starts, so one band's bytes may have to be gathered from
    // more than one chunk.
    pieces.Png.IdatBytes = 997;
    cases.push_back(pieces);
    TCase tiny{"IDAT chunks of one byte", Layout(6, 8, {0, 3, 5})};
    tiny.Png.IdatBytes = 1;
    cases.push_back(tiny);
    TCase many{"more bands than threads", Layout(24, 200, {})};
    // Starts at 0, 7, and so on up to 196 make 29 bands against at most four threads. The last
    // band holds just the four rows 196 to 199.
    for (uint32_t row = 0; row < 200; row += 7) many.Png.BandFirstRows.push_back(row);
    cases.push_back(many);
  }
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const TBandedPng png = WriteBandedPng(test.Png);
    TRgbaImage byLibpng;
    // libpng judges the test writer first: if it can't read the file or finds other pixels, the
    // checks of the band decoder would prove nothing, so the test stops here.
    ASSERT_TRUE(ReadRgbaPngWithLibpng(png.Bytes, byLibpng));
    ASSERT_EQ(byLibpng.Rgba, test.Png.Rgba);
    // The layout holds red first and the raster blue first, so the two channels are swapped before
    // comparing.
    const std::vector<uint8_t> expected = SwappedRedAndBlue(test.Png.Rgba);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      TPngRaster image;
      ASSERT_TRUE(DecodeBandedPng(png.Bytes, image, threads));
      EXPECT_EQ(image.Width(), static_cast<int>(test.Png.Width));
      EXPECT_EQ(image.Height(), static_cast<int>(test.Png.Height));
      EXPECT_EQ(ImagePixels(image), expected);
    }
    // The general entry point must give the same picture, whichever way it decodes the file.
    TPngRaster image;
    EXPECT_EQ(DecodePng(png.Bytes, image), TPngError::None);
    EXPECT_EQ(ImagePixels(image), expected);
  }
}

// The file of the damage cases below: three bands in two IDAT chunks.
TBandedPngLayout GoodLayout() { return Layout(30, 24, {0, 8, 16}); }

// Png is declared before Chunks because members are initialised in that order and Chunks is split
// from Png.Bytes. The damage cases change Chunks and leave Png as written, so its ZlibOffsets and
// StreamLength still describe the good stream when a case builds a false index from them.
struct TSurgery {
  TBandedPng Png = WriteBandedPng(GoodLayout());
  std::vector<TTestChunk> Chunks = SplitPngChunks(Png.Bytes);

  // Returns the first chunk of the type, by reference into Chunks, so inserting or erasing a chunk
  // makes the result unusable. A missing type is reported as a test failure, and the last chunk
  // stands in so that the case can run on.
  TTestChunk& Find(const char* type) {
    for (TTestChunk& chunk : Chunks) {
      if (chunk.Type == type) return chunk;
    }
    ADD_FAILURE() << "no " << type;
    return Chunks.back();
  }
  // A missing type gives Chunks.size(), which is a valid place to insert at but not to erase from.
  size_t IndexOf(const char* type) const {
    for (size_t i = 0; i < Chunks.size(); ++i) {
      if (Chunks[i].Type == type) return i;
    }
    return Chunks.size();
  }
  void SetIndex(std::vector<uint32_t> offsets, std::vector<uint32_t> rows, uint32_t length) {
    Find("piNX").Data = BandIndexData(offsets, rows, length);
  }
  std::vector<uint8_t> Bytes() const { return JoinPngChunks(Chunks); }
};

// Takes a plain function pointer, so the lambdas passed in can't capture; what they need comes
// through the TSurgery. Each call starts from a newly written good file, so no damage carries over
// between cases.
std::vector<uint8_t> Damaged(void (*change)(TSurgery&)) {
  TSurgery surgery;
  change(surgery);
  return surgery.Bytes();
}

// For oddities that must be there when the rows are filtered and compressed, such as a filter type
// or a flush mode, and can't be had by editing chunks afterwards.
std::vector<uint8_t> WrittenAs(void (*change)(TBandedPngLayout&)) {
  TBandedPngLayout layout = GoodLayout();
  change(layout);
  return WriteBandedPng(layout).Bytes;
}

// Band 0 is a stored block whose stated length also covers band 1's deflate data: inflated
// alone, band 0 gives exactly its rows and ends with its bytes, but inside a block, so a
// reader of the whole stream takes band 1's bytes for pixels. The Adler-32 is that of the
// rows as the bands give them.
std::vector<uint8_t> BandEndingInsideABlock() {
  const TBandedPngLayout layout = GoodLayout();
  // Four bytes a pixel and one filter byte: 30 * 4 + 1 = 121 for this layout.
  const size_t rowBytes = size_t{layout.Width} * 4 + 1;
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < layout.Height; ++y) {
    rows.push_back(0);
    const uint8_t* row = layout.Rgba.data() + size_t{y} * (rowBytes - 1);
    rows.insert(rows.end(), row, row + rowBytes - 1);
  }
  // Band 0 is rows 0 to 7, so 8 * 121 = 968 bytes; the remaining 16 rows go to band 1.
  const size_t bandZeroBytes = 8 * rowBytes;
  std::vector<uint8_t> bandOne(rows.size());
  z_stream deflater{};
  // Negative window bits give raw deflate data. The zlib header and the Adler-32 belong to the
  // stream as a whole and are added by hand below.
  deflateInit2(&deflater, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  deflater.next_in = rows.data() + bandZeroBytes;
  deflater.avail_in = static_cast<uInt>(rows.size() - bandZeroBytes);
  deflater.next_out = bandOne.data();
  deflater.avail_out = static_cast<uInt>(bandOne.size());
  // The output buffer is as large as all 24 rows while only 16 are compressed, so a single
  // Z_FINISH call has room to complete the stream.
  deflate(&deflater, Z_FINISH);
  bandOne.resize(bandOne.size() - deflater.avail_out);
  deflateEnd(&deflater);

  // Must be computed after bandOne is cut to its real size. A stored block's length has 16 bits;
  // 968 plus at most 2904 fits.
  const auto stated = static_cast<uint16_t>(bandZeroBytes + bandOne.size());
  // Two bytes of zlib header, then a stored block that is not the final one: a zero header byte,
  // the length with its low byte first, and the complement of that length, which inflaters check.
  std::vector<uint8_t> stream = {0x78,
                                 0x01,
                                 0x00,
                                 static_cast<uint8_t>(stated),
                                 static_cast<uint8_t>(stated >> 8),
                                 static_cast<uint8_t>(~stated),
                                 static_cast<uint8_t>(static_cast<uint16_t>(~stated) >> 8)};
  stream.insert(stream.end(), rows.begin(), rows.begin() + static_cast<ptrdiff_t>(bandZeroBytes));
  // Taken before band 1 is appended, so it is where band 1 starts: 2 + 5 + 968 = 975.
  const auto bandOneOffset = static_cast<uint32_t>(stream.size());
  stream.insert(stream.end(), bandOne.begin(), bandOne.end());
  const auto adler = static_cast<uint32_t>(adler32(1, rows.data(), static_cast<uInt>(rows.size())));
  AppendBigEndian32(stream, adler);

  std::vector<TTestChunk> chunks = SplitPngChunks(WriteBandedPng(layout).Bytes);
  // Chunk 1 receives the stream and chunk 2 the index, so the writer's order must be IHDR, IDAT,
  // piNX. The new index names two bands, rows 0 to 7 and 8 to 23.
  chunks[1].Data = stream;
  chunks[2].Data = BandIndexData({2, bandOneOffset}, {0, 8}, static_cast<uint32_t>(stream.size()));
  return JoinPngChunks(chunks);
}

// Stored blocks, so that the header of the empty block ending band 0 (five bytes before
// band 1) can be marked the final one: the stream then ends with band 0.
std::vector<uint8_t> BandEndingInAFinalBlock() {
  TBandedPngLayout layout = GoodLayout();
  layout.Level = 0;
  const TBandedPng png = WriteBandedPng(layout);
  std::vector<TTestChunk> chunks = SplitPngChunks(png.Bytes);
  std::vector<uint8_t>& stream = chunks[1].Data;
  // After compressed data, a block's three header bits may begin in the middle of a byte. Stored
  // blocks end on whole bytes, so here the header has a byte to itself, followed by four bytes of
  // length and complement.
  const size_t flush = png.ZlibOffsets[1] - 5;
  // Confirms that an empty stored block really lies here, length 0 and complement 0xFFFF, before
  // its header is changed.
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + static_cast<ptrdiff_t>(flush + 1),
                                 stream.begin() + static_cast<ptrdiff_t>(flush + 5)),
            (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
  // The lowest bit of the header byte is deflate's mark for the final block.
  stream[flush] |= 1;
  return JoinPngChunks(chunks);
}

// Large enough that every parallel path runs: the fast path inflates its bands on
// several threads and checks the CRCs of many IDAT chunks side by side, and libpng's
// reading faults the picture's pages in ahead of its rows on another thread (the picture
// spans more than two huge pages).
TEST(PngBandDecodeTest, APictureOfManyBandsDecodesAlikeByBothPaths) {
  constexpr uint32_t kWidth = 1024;
  constexpr uint32_t kHeight = 1280;
  TBandedPngLayout layout = Layout(kWidth, kHeight, {});
  // Starts 0, 96 and on to 1248 make 14 bands, the last of only 32 rows.
  for (uint32_t row = 0; row < kHeight; row += 96) layout.BandFirstRows.push_back(row);
  layout.IdatBytes = 64 * 1024;
  const TBandedPng png = WriteBandedPng(layout);
  // 1024 * 1280 * 4 is 5242880 bytes against 4194304. Should the picture be made smaller, the test
  // fails here rather than quietly missing the path for large pictures.
  ASSERT_GT(size_t{kWidth} * kHeight * 4, size_t{4} << 20);
  const std::vector<uint8_t> expected = SwappedRedAndBlue(layout.Rgba);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TPngRaster fast;
    ASSERT_TRUE(DecodeBandedPng(png.Bytes, fast, threads));
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabytes of pixels.
    EXPECT_TRUE(ImagePixels(fast) == expected);
  }
  TPngRaster byLibpng;
  // Calls libpng's path by name, since the file is one that the band decoder accepts.
  ASSERT_EQ(DecodePngWithLibpng(png.Bytes, byLibpng), TPngError::None);
  EXPECT_TRUE(ImagePixels(byLibpng) == expected);
}

TEST(PngBandDecodeTest, DamagedOrUnexpectedFilesGetLibpngsAnswer) {
  std::vector<uint8_t> cut = WriteBandedPng(GoodLayout()).Bytes;
  // Removes the 12 bytes of IEND and 28 bytes of what comes before it.
  cut.resize(cut.size() - 40);

  // Being refused here does not mean being broken: libpng reads a file with no index or with a
  // text chunk perfectly well. Each case must be turned down by the band decoder, and DecodePng
  // must then answer as libpng does, be that a picture or an error.
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"IDAT CRC wrong", Damaged([](TSurgery& s) { s.Find("IDAT").Crc = 1; })},
      {"index CRC wrong", Damaged([](TSurgery& s) { s.Find("piNX").Crc = 1; })},
      {"IEND CRC wrong", Damaged([](TSurgery& s) { s.Find("IEND").Crc = 1; })},
      {"band offset one byte late", Damaged([](TSurgery& s) {
         // The offsets still rise and the length is right, so the index looks sound; the mistake
         // shows only in the bands' compressed data.
         s.SetIndex({2, s.Png.ZlibOffsets[1] + 1, s.Png.ZlibOffsets[2]}, {0, 8, 16},
                    s.Png.StreamLength);
       })},
      {"band offset one byte early", Damaged([](TSurgery& s) {
         s.SetIndex({2, s.Png.ZlibOffsets[1] - 1, s.Png.ZlibOffsets[2]}, {0, 8, 16},
                    s.Png.StreamLength);
       })},
      {"first band not at the start", Damaged([](TSurgery& s) {
         // The zlib header takes two bytes, so the first band has to start at offset 2.
         s.SetIndex({3, s.Png.ZlibOffsets[1], s.Png.ZlibOffsets[2]}, {0, 8, 16},
                    s.Png.StreamLength);
       })},
      {"bands overlap", Damaged([](TSurgery& s) {
         s.SetIndex({2, s.Png.ZlibOffsets[2], s.Png.ZlibOffsets[1]}, {0, 8, 16},
                    s.Png.StreamLength);
       })},
      {"two bands at one offset", Damaged([](TSurgery& s) {
         s.SetIndex({2, s.Png.ZlibOffsets[1], s.Png.ZlibOffsets[1]}, {0, 8, 16},
                    s.Png.StreamLength);
       })},
      {"band a row short", Damaged([](TSurgery& s) {
         // Well formed as an index, but band 0 inflates to 8 rows where 7 are stated.
         s.SetIndex(s.Png.ZlibOffsets, {0, 7, 16}, s.Png.StreamLength);
       })},
      {"band a row long", Damaged([](TSurgery& s) {
         s.SetIndex(s.Png.ZlibOffsets, {0, 9, 16}, s.Png.StreamLength);
       })},
      {"first band not from row 0", Damaged([](TSurgery& s) {
         s.SetIndex(s.Png.ZlibOffsets, {1, 8, 16}, s.Png.StreamLength);
       })},
      {"rows past the height", Damaged([](TSurgery& s) {
         // Row 24 is the height itself, which leaves the last band without a row.
         s.SetIndex(s.Png.ZlibOffsets, {0, 8, 24}, s.Png.StreamLength);
       })},
      {"rows going back", Damaged([](TSurgery& s) {
         s.SetIndex(s.Png.ZlibOffsets, {0, 16, 8}, s.Png.StreamLength);
       })},
      {"stream length one more", Damaged([](TSurgery& s) {
         s.SetIndex(s.Png.ZlibOffsets, {0, 8, 16}, s.Png.StreamLength + 1);
       })},
      {"index with no band", Damaged([](TSurgery& s) { s.SetIndex({}, {}, s.Png.StreamLength); })},
      {"index count beyond its data", Damaged([](TSurgery& s) { s.Find("piNX").Data[3] = 4; })},
      {"index cut short", Damaged([](TSurgery& s) { s.Find("piNX").Data.pop_back(); })},
      {"index before IDAT", Damaged([](TSurgery& s) {
         // A copy, because erasing the chunk would leave a reference from Find pointing at
         // whatever moved into its place.
         const TTestChunk index = s.Find("piNX");
         s.Chunks.erase(s.Chunks.begin() + static_cast<ptrdiff_t>(s.IndexOf("piNX")));
         s.Chunks.insert(s.Chunks.begin() + 1, index);
       })},
      {"index twice",
       Damaged([](TSurgery& s) { s.Chunks.insert(s.Chunks.end() - 1, s.Find("piNX")); })},
      {"no index", Damaged([](TSurgery& s) {
         s.Chunks.erase(s.Chunks.begin() + static_cast<ptrdiff_t>(s.IndexOf("piNX")));
       })},
      {"Adler-32 wrong", Damaged([](TSurgery& s) { s.Find("IDAT").Data.back() ^= 0x10; })},
      {"deflate data damaged in the middle band",
       Damaged([](TSurgery& s) { s.Find("IDAT").Data[s.Png.ZlibOffsets[1] + 9] ^= 0x21; })},
      {"trailing IDAT data", Damaged([](TSurgery& s) {
         // Inserted at the index's position, the new chunk directly follows the first IDAT, so the
         // IDAT chunks still form one run.
         s.Chunks.insert(s.Chunks.begin() + static_cast<ptrdiff_t>(s.IndexOf("piNX")),
                         TTestChunk{"IDAT", {0x03, 0x00}, {}});
       })},
      {"trailing IDAT data the index counts", Damaged([](TSurgery& s) {
         s.Chunks.insert(s.Chunks.begin() + static_cast<ptrdiff_t>(s.IndexOf("piNX")),
                         TTestChunk{"IDAT", {0x03, 0x00}, {}});
         // The stated length now agrees with the chunks. The end of the last band, four bytes
         // before the end of the stream, therefore moves two bytes into the real Adler-32.
         s.SetIndex(s.Png.ZlibOffsets, {0, 8, 16}, s.Png.StreamLength + 2);
       })},
      {"bytes between the final block and the Adler-32", Damaged([](TSurgery& s) {
         std::vector<uint8_t>& stream = s.Find("IDAT").Data;
         // The Adler-32 stays the last four bytes, so only the two bytes left over after the final
         // block give the file away.
         stream.insert(stream.end() - 4, {0x00, 0x00});
         s.SetIndex(s.Png.ZlibOffsets, {0, 8, 16}, s.Png.StreamLength + 2);
       })},
      {"height one less than the rows", Damaged([](TSurgery& s) { s.Find("IHDR").Data[7] -= 1; })},
      {"IDAT in two runs", Damaged([](TSurgery& s) {
         TTestChunk& idat = s.Find("IDAT");
         // The second half is copied before the first is cut to 50 bytes, and before the
         // insertions below make idat unusable.
         TTestChunk second{"IDAT", {idat.Data.begin() + 50, idat.Data.end()}, {}};
         idat.Data.resize(50);
         const size_t at = s.IndexOf("IDAT") + 1;
         s.Chunks.insert(s.Chunks.begin() + static_cast<ptrdiff_t>(at), second);
         // Inserted at the same position as the second half, which it pushes along: the order
         // becomes IDAT, tEXt, IDAT.
         s.Chunks.insert(s.Chunks.begin() + static_cast<ptrdiff_t>(at),
                         TTestChunk{"tEXt", {'a', 0, 'b'}, {}});
       })},
      {"text chunk before IDAT", Damaged([](TSurgery& s) {
         s.Chunks.insert(s.Chunks.begin() + 1, TTestChunk{"tEXt", {'a', 0, 'b'}, {}});
       })},
      {"unknown critical chunk after IDAT", Damaged([](TSurgery& s) {
         // The capital first letter marks the chunk as critical, one that a reader may not skip
         // when it does not know it. It goes just before IEND.
         s.Chunks.insert(s.Chunks.end() - 1, TTestChunk{"CRIt", {1, 2}, {}});
       })},
      {"chunk type not letters", Damaged([](TSurgery& s) {
         s.Chunks.insert(s.Chunks.end() - 1, TTestChunk{"te1t", {1, 2}, {}});
       })},
      {"interlaced", Damaged([](TSurgery& s) { s.Find("IHDR").Data[12] = 1; })},
      {"RGB", Damaged([](TSurgery& s) { s.Find("IHDR").Data[9] = 2; })},
      {"far more rows than the bands can hold", Damaged([](TSurgery& s) {
         // IHDR keeps the height in bytes 4 to 7, high byte first, so these two bytes make it
         // 0x4000.
         s.Find("IHDR").Data[6] = 0x40;  // 16384 rows, 30 pixels wide
         s.Find("IHDR").Data[7] = 0x00;
       })},
      {"height one more", Damaged([](TSurgery& s) { s.Find("IHDR").Data[7] += 1; })},
      {"zlib header with a preset dictionary", Damaged([](TSurgery& s) {
         s.Find("IDAT").Data[1] = 0xBB;  // 0x78BB: FDICT set, check bits right
       })},
      {"zlib header for a small window", Damaged([](TSurgery& s) {
         // 0x48 states a window of 4096 bytes, where 0x78 states 32768. The header's own check
         // still holds, as 0x480D is 18445, or 31 * 595.
         s.Find("IDAT").Data[0] = 0x48;
         s.Find("IDAT").Data[1] = 0x0D;
       })},
      {"no IEND", Damaged([](TSurgery& s) { s.Chunks.pop_back(); })},
      {"cut short", cut},
      {"band that ends inside a block", BandEndingInsideABlock()},
      {"band's first row filtered Up", WrittenAs([](TBandedPngLayout& l) {
         // Up adds the row above, which for a band's first row is the last row of the band before.
         // libpng has that row at hand; a band decoded by itself does not.
         l.RowFilters = {2};
         l.AnyFilterOnBandStart = true;
       })},
      {"filter type 5 inside a band",
       WrittenAs([](TBandedPngLayout& l) { l.RowFilters = {0, 1, 2, 3, 4, 5, 1}; })},
      // Each band is inflated whole from a copy of its bytes with an empty final block
      // after them, which must be read exactly where the band's bytes end.
      {"bands ended off a byte boundary",
       WrittenAs([](TBandedPngLayout& l) { l.Flush = Z_PARTIAL_FLUSH; })},
      {"bands ended by a block not flushed to a byte",
       WrittenAs([](TBandedPngLayout& l) { l.Flush = Z_BLOCK; })},
      {"band ended by a final block", BandEndingInAFinalBlock()},
      {"band that refers to the band before", WrittenAs([](TBandedPngLayout& l) {
         l.Rgba.assign(l.Rgba.size(), 0x5A);  // every band repeats the one before
         // With the history kept, a match may reach back past the start of its band, to bytes that
         // an inflater started at that offset has never seen.
         l.Flush = Z_SYNC_FLUSH;
         l.KeepHistory = true;
       })},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    TPngRaster fast;
    EXPECT_FALSE(DecodeBandedPng(test.Bytes, fast, 4));
    // Some bands may decode well before another fails, yet a refusal must not leave a partly
    // filled picture behind.
    EXPECT_FALSE(fast.HasImage());
    TPngRaster either;
    TPngRaster byLibpng;
    // Error codes are compared rather than expected by name, so each case follows libpng's own
    // judgement. The pixels are compared as well, and are empty on both sides when neither gives
    // an image.
    EXPECT_EQ(DecodePng(test.Bytes, either), DecodePngWithLibpng(test.Bytes, byLibpng));
    EXPECT_EQ(ImagePixels(either), ImagePixels(byLibpng));
  }
}

// The parser is given a picture of 10 rows and a stream of 100 bytes. The last four bytes are the
// Adler-32, so band data ends at 96: a last band at 95 has one byte and is accepted, one at 96 has
// none and is refused.
TEST(PngBandDecodeTest, TheIndexMustDescribeTheStreamAndTheRows) {
  const struct {
    const char* Name;
    std::vector<uint32_t> Offsets;
    std::vector<uint32_t> Rows;
    uint32_t StatedLength;
    bool Valid;
  } cases[] = {
      {"one band", {2}, {0}, 100, true},
      {"three bands", {2, 40, 41}, {0, 5, 9}, 100, true},
      {"last band just before the Adler-32", {2, 95}, {0, 9}, 100, true},
      {"last band at the Adler-32", {2, 96}, {0, 9}, 100, false},
      {"no band", {}, {}, 100, false},
      {"first offset 0", {0, 40}, {0, 5}, 100, false},
      {"first row 1", {2, 40}, {1, 5}, 100, false},
      {"offsets equal", {2, 40, 40}, {0, 3, 5}, 100, false},
      {"rows equal", {2, 40, 50}, {0, 5, 5}, 100, false},
      {"row at the height", {2, 40}, {0, 10}, 100, false},
      {"stated length differs", {2}, {0}, 99, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    std::vector<TPngBand> bands;
    const std::vector<uint8_t> data = BandIndexData(test.Offsets, test.Rows, test.StatedLength);
    ASSERT_EQ(ParsePngBandIndex(data, 10, 100, bands), test.Valid);
    if (!test.Valid) continue;
    ASSERT_EQ(bands.size(), test.Offsets.size());
    for (size_t i = 0; i < bands.size(); ++i) {
      // A band ends where the next one starts, and the last one at the height and at the Adler-32.
      // Offsets 2, 40, 41 with rows 0, 5, 9 give bytes 2-40, 40-41, 41-96 and rows 0-5, 5-9, 9-10,
      // each end exclusive.
      const bool last = i + 1 == bands.size();
      EXPECT_EQ(bands[i].ZlibOffset, test.Offsets[i]);
      EXPECT_EQ(bands[i].FirstRow, test.Rows[i]);
      EXPECT_EQ(bands[i].EndRow, last ? 10u : test.Rows[i + 1]);
      EXPECT_EQ(bands[i].EndOffset, last ? 96u : test.Offsets[i + 1]);
    }
  }
  // A count the chunk's length does not hold is refused before anything is sized by it.
  std::vector<uint8_t> huge = BandIndexData({2}, {0}, 100);
  // The count comes first, high byte first, so the count of 1 becomes 0xFF000001.
  huge[0] = 0xFF;
  std::vector<TPngBand> bands;
  EXPECT_FALSE(ParsePngBandIndex(huge, 0x7FFFFFFF, 100, bands));
}

TEST(PngBandDecodeTest, TheChunkWalkerChecksEveryCrcAndLength) {
  // An ancillary chunk of several CRC pieces, checked side by side and combined.
  std::vector<TTestChunk> chunks = SplitPngChunks(WriteBandedPng(GoodLayout()).Bytes);
  // The shift binds before the OR, giving 3145728 + 12345 = 3158073 bytes, not a round number. The
  // CRC is left empty, and since the file must pass the CRC check below, JoinPngChunks has to
  // supply the right one.
  TTestChunk large{"zzAa", std::vector<uint8_t>(size_t{3} << 20 | 12345), {}};
  for (size_t i = 0; i < large.Data.size(); ++i) large.Data[i] = static_cast<uint8_t>(i * 7);
  chunks.insert(chunks.end() - 1, large);
  std::vector<uint8_t> file = JoinPngChunks(chunks);
  std::vector<TPngChunkView> walked;
  for (const int threads : {1, 4}) {
    // The walk splits the file into chunks, at most 100 here; the CRCs are a separate step that
    // can use several threads. Both must pass for a file to count as intact.
    ASSERT_TRUE(WalkPngChunks(file, 100, walked));
    EXPECT_TRUE(PngChunkCrcsMatch(walked, threads));
    ASSERT_EQ(walked.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      const std::string& type = chunks[i].Type;
      EXPECT_EQ(walked[i].Type, (uint32_t{static_cast<uint8_t>(type[0])} << 24) |
                                    (uint32_t{static_cast<uint8_t>(type[1])} << 16) |
                                    (uint32_t{static_cast<uint8_t>(type[2])} << 8) |
                                    uint32_t{static_cast<uint8_t>(type[3])});
      EXPECT_EQ(walked[i].Data.size(), chunks[i].Data.size());
    }
  }
  // A limit one below the number of chunks in the file must make the walk fail.
  EXPECT_FALSE(WalkPngChunks(file, chunks.size() - 1, walked));

  // One byte changed deep in the third piece.
  std::vector<uint8_t> flipped = file;
  // Passing over the 12 bytes of IEND and going back 5000 lands in the data of the zzAa chunk. No
  // length changes, so the walk still succeeds and only the CRC check notices.
  flipped[flipped.size() - 12 - 5000] ^= 1;
  ASSERT_TRUE(WalkPngChunks(flipped, 100, walked));
  EXPECT_FALSE(PngChunkCrcsMatch(walked, 4));

  const std::vector<uint8_t> plain = WriteBandedPng(GoodLayout()).Bytes;
  std::vector<uint8_t> longLength = plain;
  longLength[8] = 0x80;  // IHDR length 2^31 + 13
  // IEND has no data and takes 12 bytes, so this removes exactly that chunk.
  std::vector<uint8_t> noEnd(plain.begin(), plain.end() - 12);
  std::vector<uint8_t> afterEnd = plain;
  afterEnd.insert(afterEnd.end(), {'j', 'u', 'n', 'k'});
  EXPECT_FALSE(WalkPngChunks(longLength, 100, walked));
  EXPECT_FALSE(WalkPngChunks(noEnd, 100, walked));
  // Bytes after IEND are no error: the walk stops there, and IEND is the last chunk it lists.
  EXPECT_TRUE(WalkPngChunks(afterEnd, 100, walked));
  EXPECT_EQ(walked.back().Type, PngChunkType("IEND"));
}

// Damaged where the last band starts: the empty stored block that ends the band before
// it gets a wrong length check, which no inflater gets past. Every other band decodes, and
// libpng fails only after writing nearly every row too.
std::vector<uint8_t> DamagedBeforeTheLastBand(const TBandedPngLayout& layout) {
  const TBandedPng png = WriteBandedPng(layout);
  std::vector<TTestChunk> chunks = SplitPngChunks(png.Bytes);
  EXPECT_EQ(chunks[1].Type, "IDAT");
  // The offset below counts from the start of the zlib stream. It can index the chunk's data
  // directly only if the whole stream lies in a single IDAT.
  EXPECT_EQ(layout.IdatBytes, 0u);
  // The band before must end in a flush that leaves an empty stored block, 00 00 FF FF. Its last
  // byte becomes FE, so the length and its complement no longer match.
  chunks[1].Data[png.ZlibOffsets.back() - 1] ^= 1;
  return JoinPngChunks(chunks);
}

TEST(PngBandDecodeTest, AFileThatFailsLateHoldsOnePictureAtATime) {
  if (!kResidentMemoryMeasurable) {
    GTEST_SKIP() << "the sanitizer's shadow memory swamps the measure";
  }
  constexpr uint32_t kSide = 2048;
  TBandedPngLayout layout = Layout(kSide, kSide, {});
  for (uint32_t row = 0; row < kSide; row += 128) layout.BandFirstRows.push_back(row);
  layout.Level = 1;
  const size_t pictureBytes = size_t{kSide} * kSide * 4;
  // The picture is 16777216 bytes and the limit one and a half times that. Holding the band
  // decoder's picture while libpng fills another would take about twice the picture and fail.
  ExpectDecodeFailsWithin(DamagedBeforeTheLastBand(layout), pictureBytes * 3 / 2);
}

// A flat drawing compresses a thousandfold, so that its picture is far larger than what a
// damaged file of its size may cost: its bands are inflated once before the picture is
// taken. A whole file still decodes exactly, a damaged one costs none of its picture.
TEST(PngBandDecodeTest, ALargeFlatDrawingIsCheckedBeforeItsPictureIsTaken) {
  constexpr uint32_t kWidth = 8192;
  constexpr uint32_t kHeight = 4096;
  TBandedPngLayout layout;
  layout.Width = kWidth;
  layout.Height = kHeight;
  // 8192 * 4096 * 4 is 134217728 bytes of pixels, all of one opaque colour, which is what makes
  // the file so small for its picture.
  layout.Rgba.resize(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < layout.Rgba.size(); i += 4) {
    const uint8_t pixel[4] = {200, 30, 40, 255};
    std::memcpy(&layout.Rgba[i], pixel, 4);
  }
  layout.BandFirstRows.clear();
  for (uint32_t row = 0; row < kHeight; row += 256) layout.BandFirstRows.push_back(row);
  layout.Level = 1;
  const std::vector<uint8_t> whole = WriteBandedPng(layout).Bytes;
  // Makes sure that this size and file length really call for the check; otherwise the test would
  // pass without reaching it.
  ASSERT_TRUE(PictureNeedsHollowFileCheck(kWidth, kHeight, whole.size()));
  for (const int threads : {1, 4}) {
    TPngRaster image;
    ASSERT_TRUE(DecodeBandedPng(whole, image, threads));
    EXPECT_TRUE(ImagePixels(image) == SwappedRedAndBlue(layout.Rgba));
  }
  // Only the memory measurement depends on this; the decoding above is tested under sanitizers
  // too.
  if (kResidentMemoryMeasurable) {
    const std::vector<uint8_t> damaged = DamagedBeforeTheLastBand(layout);
    // The allowance is worked out from the damaged file's length and not from the picture's size.
    ExpectDecodeFailsWithin(
        damaged, static_cast<size_t>(HollowFileBudget(static_cast<int64_t>(damaged.size()))));
  }
}

}  // namespace
