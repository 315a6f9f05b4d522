/*
 * Makes PNG files by hand, among them very large pictures in small files and files damaged at a
 * chosen spot. A stream is built first, from stored blocks for given bytes and one Huffman block
 * for a long run of zeros, and is then framed in IDAT chunks of a chosen size. The zeros are never
 * held in memory: their codes are zero bits and their checksum is worked out from their count. The
 * size of the raw rows comes from the header, so that the stream can fill the picture exactly or
 * miss it on purpose.
 */
#include "tests/support/HandMadePng.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "png/PngFormat.h"
#include "tests/support/TestPngFiles.h"

namespace {

void AppendChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
  AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC starts at the type, so type must point to at least four characters.
  AppendBigEndian32(out, static_cast<uint32_t>(
                             crc32_z(crc32(0, nullptr, 0), out.data() + typeAt, data.size() + 4)));
}

// Deflate's bit order: fields from their low bit, Huffman codes from their high bit.
class TBitWriter {
 public:
  // Keeps a reference to the output, while an unfinished byte stays in FByte. Whoever appends to
  // the output directly must call Flush first, or the bytes would land out of order.
  explicit TBitWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void Field(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // Bits of zero, whole bytes at a time once aligned: the run's codes are all zero.
  void ZeroBits(uint64_t count) {
    // With 3 bits used and 20 to write, 5 complete the byte, one whole zero byte follows and 7
    // bits remain.
    for (; count > 0 && FUsed != 0; --count) Bit(0);
    FOut.insert(FOut.end(), count / 8, 0);
    for (count %= 8; count > 0; --count) Bit(0);
  }
  // Fills an unfinished byte with zero bits; on a byte boundary it adds nothing.
  void Flush() {
    if (FUsed != 0) FOut.push_back(FByte);
    FByte = 0;
    FUsed = 0;
  }

 private:
  void Bit(uint32_t bit) {
    FByte = static_cast<uint8_t>(FByte | (bit << FUsed));
    if (++FUsed == 8) Flush();
  }
  std::vector<uint8_t>& FOut;
  uint8_t FByte = 0;
  int FUsed = 0;
};

// One dynamic block whose only symbols are the literal 0 (code 10), the end of the block
// (11) and a run of 258 (0), whose one distance, 1, has the code 0.
void WriteZeroRunBlock(TBitWriter& bits, uint64_t zeros, bool last = true) {
  // Needs at least one zero, as zeros - 1 would wrap otherwise; ZlibStream calls it only for a
  // count above 0.
  bits.Field(last ? 1 : 0, 1);
  bits.Field(2, 2);   // dynamic Huffman codes
  bits.Field(29, 5);  // 286 literal/length codes
  bits.Field(0, 5);   // 1 distance code
  bits.Field(14, 4);  // 18 code length codes
  // Lengths of the code length codes in their stored order 16 17 18 0 8 7 9 6 10 5 11 4
  // 12 3 13 2 14 1: 18 (runs of zero lengths) gets 1 bit, the lengths 1 and 2 get 2.
  const int codeLengthLengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (const int length : codeLengthLengths) bits.Field(static_cast<uint32_t>(length), 3);
  const auto length1 = [&] { bits.Code(0b10, 2); };
  const auto length2 = [&] { bits.Code(0b11, 2); };
  // Code length symbol 18 has the one-bit code 0 and stands for 11 to 138 zero lengths, the count
  // less 11 following in 7 bits. The 255 unused literals therefore take two calls, 138 and 117.
  const auto zeroLengths = [&](uint32_t count) {
    bits.Code(0, 1);
    bits.Field(count - 11, 7);
  };
  length2();  // literal 0
  zeroLengths(138);
  zeroLengths(117);  // literals 1 to 255
  length2();         // end of block
  zeroLengths(28);   // lengths 3 to 257
  length1();         // length 258
  length1();         // distance 1

  const auto literalZero = [&] { bits.Code(0b10, 2); };
  // A run at distance 1 repeats the byte before it, so one literal must come first.
  literalZero();
  // Each run takes two bits, a length code and a distance code, both 0. For 1000 zeros, 999 remain
  // after the literal: 3 runs give 774 and 225 literals the rest.
  const uint64_t runs = (zeros - 1) / 258;
  bits.ZeroBits(2 * runs);
  for (uint64_t left = (zeros - 1) % 258; left > 0; --left) literalZero();
  bits.Code(0b11, 2);
}

// Offset of the first IDAT chunk's CRC in a file made by PngAroundStream.
size_t FirstIdatCrcOffset(std::span<const uint8_t> file) {
  // The signature takes 8 bytes and the IHDR chunk 25, its 13 data bytes and 12 of framing; the
  // first IDAT must follow directly.
  constexpr size_t kFirstIdat = 8 + 25;
  return kFirstIdat + 8 + BigEndian32(file, kFirstIdat);
}

}  // namespace

uint64_t PngRawBytes(const THandMadePngHeader& header) {
  const auto rowBytes = [&](uint64_t width) {
    // One filter type byte, then the pixels' bits rounded up to bytes. An interlace pass without
    // columns has no rows at all, hence no filter bytes either.
    return width == 0 ? 0 : 1 + (width * PngChannels(header.ColorType) * header.BitDepth + 7) / 8;
  };
  if (!header.Interlaced) return header.Height * rowBytes(header.Width);
  struct TPass {
    uint32_t X0, Y0, Dx, Dy;
  };
  const TPass passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const TPass& pass : passes) {
    // Counts the columns the pass hits, rounded up. For the second pass, which starts at column 4,
    // a width of 5 gives (5 - 4 + 7) / 8 = 1; a width of 4 gives 0, the test keeping the
    // subtraction from wrapping.
    const uint64_t width =
        header.Width > pass.X0 ? (header.Width - pass.X0 + pass.Dx - 1) / pass.Dx : 0;
    const uint64_t height =
        header.Height > pass.Y0 ? (header.Height - pass.Y0 + pass.Dy - 1) / pass.Dy : 0;
    total += height * rowBytes(width);
  }
  return total;
}

namespace {

// The stream ends with the Adler-32, or when damaged, instead of a final block, with a
// block of a type deflate does not have.
std::vector<uint8_t> ZlibStream(std::span<const uint8_t> data, uint64_t zeros, bool damaged) {
  std::vector<uint8_t> out = {0x78, 0x01};
  TBitWriter bits(out);
  for (size_t at = 0; at < data.size() || (data.empty() && zeros == 0);) {
    // A stored block holds its length in 16 bits, so longer data is split. Empty data without
    // zeros still gets one empty block, marked final when the stream is undamaged.
    const size_t length = std::min<size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size() && zeros == 0 && !damaged;
    bits.Field(last ? 1 : 0, 1);
    bits.Field(0, 2);  // stored
    // Stored lengths start on a byte boundary, and the direct appends below need the bit writer to
    // be empty.
    bits.Flush();
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    // Deflate repeats the length with its bits inverted as a check.
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
               data.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
    if (last) break;
  }
  if (zeros > 0) WriteZeroRunBlock(bits, zeros, !damaged);
  if (damaged) {
    bits.Field(1, 1);
    // Block type 3 is reserved, so an inflater gives all the bytes before it and then fails.
    bits.Field(3, 2);
    bits.Flush();
    return out;
  }
  bits.Flush();
  // Zeros leave the first sum at 1 and add 1 to the second for each byte.
  const uLong zerosAdler = ((zeros % 65521) << 16) | 1;
  // Joins the checksums of data and zeros by the zeros' count alone, without going through them.
  // For empty data the first one is the initial value 1.
  const uLong adler = adler32_combine64(adler32_z(adler32(0, nullptr, 0), data.data(), data.size()),
                                        zerosAdler, static_cast<z_off64_t>(zeros));
  AppendBigEndian32(out, static_cast<uint32_t>(adler));
  return out;
}

}  // namespace

std::vector<uint8_t> ZlibStreamWithZeros(std::span<const uint8_t> data, uint64_t zeros) {
  return ZlibStream(data, zeros, false);
}

std::vector<uint8_t> ZlibStreamDamagedAfter(std::span<const uint8_t> data, uint64_t zeros) {
  return ZlibStream(data, zeros, true);
}

// The ends must ascend and stay within the stream. An end given twice makes an empty IDAT chunk,
// and what lies past the last end goes into one more chunk.
std::vector<uint8_t> PngAroundStreamCutAt(const THandMadePngHeader& header,
                                          std::span<const uint8_t> stream,
                                          std::span<const size_t> chunkEnds) {
  std::vector<uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  std::vector<uint8_t> ihdr;
  AppendBigEndian32(ihdr, header.Width);
  AppendBigEndian32(ihdr, header.Height);
  ihdr.insert(ihdr.end(), {header.BitDepth, header.ColorType, 0, 0,
                           header.Interlaced ? uint8_t{1} : uint8_t{0}});
  AppendChunk(out, "IHDR", ihdr);
  size_t at = 0;
  for (const size_t end : chunkEnds) {
    AppendChunk(out, "IDAT", stream.subspan(at, end - at));
    at = end;
  }
  if (at < stream.size()) AppendChunk(out, "IDAT", stream.subspan(at));
  AppendChunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> PngAroundStream(const THandMadePngHeader& header,
                                     std::span<const uint8_t> stream, size_t idatBytes) {
  std::vector<size_t> ends;
  // Leaves out an end equal to the stream's length, since the remainder is framed anyway.
  // idatBytes must be above 0, as the loop advances by it.
  for (size_t end = idatBytes; end < stream.size(); end += idatBytes) ends.push_back(end);
  return PngAroundStreamCutAt(header, stream, ends);
}

// Joins the data of the IDAT chunks and inflates it, giving an empty result when the stream is
// broken or cut short. Chunk lengths are taken as they stand, so the file must be whole.
std::vector<uint8_t> InflatedIdat(std::span<const uint8_t> file) {
  std::vector<uint8_t> stream;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = BigEndian32(file, at);
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
      stream.insert(stream.end(), file.begin() + static_cast<ptrdiff_t>(at + 8),
                    file.begin() + static_cast<ptrdiff_t>(at + 8 + length));
    }
    at += 12 + size_t{length};
  }
  std::vector<uint8_t> data;
  z_stream inflater{};
  if (inflateInit(&inflater) != Z_OK) return {};
  inflater.next_in = stream.data();
  inflater.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  // Input that runs out early ends the loop too: inflate then makes no progress and returns
  // Z_BUF_ERROR.
  while (status == Z_OK) {
    uint8_t piece[4096];
    inflater.next_out = piece;
    inflater.avail_out = sizeof piece;
    status = inflate(&inflater, Z_NO_FLUSH);
    data.insert(data.end(), piece, piece + (sizeof piece - inflater.avail_out));
  }
  inflateEnd(&inflater);
  return status == Z_STREAM_END ? data : std::vector<uint8_t>{};
}

std::vector<uint8_t> LargestPng(bool interlaced, size_t idatBytes) {
  const THandMadePngHeader header{16384, 16384, 1, 0, interlaced};
  // Zero bytes serve as both the filter type None and black pixels. Uninterlaced, that is 16384
  // rows of 2049 bytes, or 33,570,816.
  return PngAroundStream(header, ZlibStreamWithZeros({}, PngRawBytes(header)), idatBytes);
}

std::vector<uint8_t> LargestPngWithAWrongCrc() {
  std::vector<uint8_t> png = LargestPng(false, 8192);
  // Flips one bit of the stored CRC and leaves the compressed data intact.
  png[FirstIdatCrcOffset(png)] ^= 1;
  return png;
}

std::vector<uint8_t> LargestPngOfGarbage() {
  std::vector<uint8_t> garbage = {0x78, 0x01};
  // The fixed start makes the garbage the same each time. Its 33000 bytes exceed the roughly
  // 32,530 that the rows need at 258 zeros per two bits, so the file is not too short for its
  // picture.
  for (uint32_t x = 1; garbage.size() < 33000; x = x * 1103515245 + 12345) {
    garbage.push_back(static_cast<uint8_t>(x >> 24));
  }
  return PngAroundStream({16384, 16384, 1, 0, false}, garbage);
}

std::vector<uint8_t> LargestPngDamagedHalfway(bool interlaced) {
  const THandMadePngHeader header{16384, 16384, 1, 0, interlaced};
  std::vector<uint8_t> stream = ZlibStreamDamagedAfter({}, PngRawBytes(header) / 2);
  // As many bytes as the rows need at deflate's best ratio, so that only inflating tells.
  stream.resize(PngRawBytes(header) / 1000, 0x5A);
  return PngAroundStream(header, stream, 8192);
}

std::vector<uint8_t> LargestPngThenGarbage() {
  const THandMadePngHeader header{16384, 16384, 1, 0, false};
  std::vector<uint8_t> stream = ZlibStreamWithZeros({}, PngRawBytes(header));
  // The garbage follows the Adler-32 but still lies inside the IDAT data.
  stream.insert(stream.end(), 64, 0x5A);
  return PngAroundStream(header, stream, 8192);
}

std::vector<uint8_t> LargestRgbaPngWithAWrongAdler(uint8_t bitDepth) {
  const THandMadePngHeader header{16384, 16384, bitDepth, 6, false};
  std::vector<uint8_t> stream = ZlibStreamWithZeros({}, PngRawBytes(header));
  // The last byte belongs to the Adler-32, so the rows inflate in full before the mismatch shows.
  // At 8 bits that is 1,073,758,208 bytes.
  stream.back() ^= 1;
  return PngAroundStream(header, stream);
}

std::vector<uint8_t> SmallPngThenZeros(uint64_t zeros) {
  // Each of the 8 rows takes 33 bytes, a filter type and 8 pixels of 4; the zeros after these 264
  // bytes are more than the picture needs.
  std::vector<uint8_t> rows(8 * 33, 0x40);
  for (size_t y = 0; y < 8; ++y) rows[33 * y] = 0;  // no filter
  return PngAroundStream({8, 8, 8, 6, false}, ZlibStreamWithZeros(rows, zeros));
}
